// Renders the management window on the demo data directory without a display and saves
// one PNG per page and per list dialog, and of the review, progress, options, key-choice,
// new-addressee, quick-view and "Message header" windows, the account import wizard and
// the restore dialog, into the directory given on the command line.

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/texts.h"
#include "lists/key_choice.h"
#include "management/management_page.h"
#include "management/management_tables.h"
#include "management/management_window.h"
#include "management/message_actions.h"
#include "management/options_dialog_model.h"
#include "platform/browser_history.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "smtp/program.h"
#include "support/demo_data.h"
#include "support/no_browser_history.h"
#include "support/temp_data_dir.h"
#include "ui/account_import_wizard.h"
#include "ui/import_key_dialog.h"
#include "ui/import_wizard.h"
#include "ui/key_choice_dialog.h"
#include "ui/list_dialogs.h"
#include "ui/main_window.h"
#include "ui/message_header_window.h"
#include "ui/new_addressee_dialog.h"
#include "ui/options_dialog.h"
#include "ui/progress_window.h"
#include "ui/qt_user_interface.h"
#include "ui/quick_view_window.h"
#include "ui/restore_dialog.h"
#include "ui/review_window.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

using test::NoBrowserHistory;

// Answers the main window's questions with fixed values, so that the pictures depend on neither
// stored settings nor an earlier run. No saved placement is offered and none is kept, which leaves
// the size to the caller: `run` resizes the window itself after building it.
class ScreenshotHost : public WindowHost {
  public:
    bool minimizeAtClose() const override { return false; }
    bool showProgressWindow() const override { return false; }
    void setShowProgressWindow(bool) override {}
    std::optional<FormPlacement> mainWindowPlacement() const override { return std::nullopt; }
    void saveMainWindowPlacement(const FormPlacement&) override {}
    // Does no work, because `run` shuts the program down itself once the window and the management
    // object are gone.
    int shutDown() override { return 0; }
};

// One page and the name of its picture. `file` views a string literal, so it stays valid for the
// whole run and needs no owner.
struct PageShot {
    ManagementPage page;
    std::string_view file;
};

// The array's size is deduced from its entries, so a new page needs just one more line here and no
// count to update. The pictures are taken in this order, and the two-digit number in each name
// makes a directory listing sort the same way.
constexpr std::array kPageShots = {
    PageShot{ManagementPage::Quarantine, "page-01-quarantine.png"},
    PageShot{ManagementPage::Candidates, "page-02-candidates.png"},
    PageShot{ManagementPage::Deleted, "page-03-deleted.png"},
    PageShot{ManagementPage::Logs, "page-04-logs.png"},
    PageShot{ManagementPage::Keys, "page-05-keys.png"},
    PageShot{ManagementPage::Known, "page-06-known.png"},
    PageShot{ManagementPage::WelcomeRules, "page-07-rules.png"},
    PageShot{ManagementPage::BlockList, "page-08-block-list.png"},
    PageShot{ManagementPage::IncomingMail, "page-09-incoming-mail.png"},
    PageShot{ManagementPage::OutgoingMail, "page-10-outgoing-mail.png"},
    PageShot{ManagementPage::ImportAddresses, "page-11-import.png"},
    PageShot{ManagementPage::ChallengeResponse, "page-12-challenge-response.png"},
    PageShot{ManagementPage::Tools, "page-13-tools.png"},
    PageShot{ManagementPage::Search, "page-14-search.png"},
};

// Lets the widgets finish laying out and painting before a picture is taken. Handling one event
// may post others, such as a layout request followed by a repaint or a queued task, so a single
// pass could leave work behind. The number of rounds is fixed, so a widget that keeps posting
// events cannot hold the run up for ever. Call it after each change that a picture should show.
void settle() {
    for (int round = 0; round < 5; ++round) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

// Has the widget draw itself into a pixmap, which needs no visible screen and so works on the
// offscreen platform. A failed save is printed and returned as false rather than stopping the run;
// the callers turn it into 1 and add it to their count of failures.
bool savePicture(QWidget& widget, const fs::path& file) {
    const bool saved = widget.grab().save(QString::fromStdString(file.string()), "PNG");
    std::cout << (saved ? "saved " : "could not save ") << file.string() << "\n";
    return saved;
}

// Grabs the modal dialog that `open` shows, then cancels it so that nothing is written.
// False when no dialog appeared (an edit dialog without a current row) or the picture
// could not be saved.
bool grabDialog(const fs::path& file, const std::function<void()>& open) {
    // These locals are captured by reference in the timer's handler. That holds because the timer
    // is a local too: it is stopped after `open` returns and destroyed before the flags go.
    bool saved = false;
    bool seen = false;
    QTimer poll;
    // A modal dialog blocks inside `open` with an event loop of its own, so code placed after the
    // call would run too late to take the picture. The timer fires within that nested loop and
    // does the work from there. If `open` returns without starting a loop, the timer gets no
    // chance to fire and `seen` stays false.
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        // The loop may already turn before the dialog is up; the timer then simply tries again 20
        // ms later.
        if (dialog == nullptr) {
            return;
        }
        // Stopped before `settle`, which processes events itself: a timer still running could fire
        // in there and enter this handler a second time for the same dialog.
        poll.stop();
        seen = true;
        settle();
        saved = savePicture(*dialog, file);
        // Rejecting ends the dialog's loop with the Cancel result, so `open` returns and the edit
        // is dropped. A modal widget that is not a QDialog has no reject and is closed instead.
        if (auto* box = qobject_cast<QDialog*>(dialog)) {
            box->reject();
        } else {
            dialog->close();
        }
    });
    poll.start();
    open();
    poll.stop();
    // Tells an absent dialog from a failed save in the output: the second case has already been
    // printed by `savePicture`. Both end up as false.
    if (!seen) {
        std::cout << "no dialog for " << file.string() << "\n";
    }
    return seen && saved;
}

// A downloaded newsletter with an HTML part and two attachments, for the quick view.
std::string demoQuickViewMessage() {
    // Two multipart levels: "outer" holds the text and the attachments, and "alt" inside it holds
    // the plain and the HTML version of the same digest. Each boundary must be closed by its own
    // line with two trailing dashes, the inner one before the next "--outer". The attachments are
    // named in two ways, the first by the filename of Content-Disposition and the second by the
    // name of Content-Type, while the HTML part carries a remote image and a script.
    const char* lines[] = {
        "Return-Path: <news@example.com>",
        "From: =?utf-8?B?0J3QvtCy0L7RgdGC0Lg=?= <news@example.com>",
        "To: Ann Lee <ann@example.org>",
        "Subject: =?utf-8?B?5pel5pys44Gu44OL44Ol44O844K5?= / weekly digest",
        "MIME-Version: 1.0",
        "Content-Type: multipart/mixed; boundary=\"outer\"",
        "",
        "--outer",
        "Content-Type: multipart/alternative; boundary=\"alt\"",
        "",
        "--alt",
        "Content-Type: text/plain; charset=utf-8",
        "",
        "Plain version of the digest.",
        "--alt",
        "Content-Type: text/html; charset=utf-8",
        "",
        "<html><head><title>Digest</title></head>",
        "<body><h1>Weekly digest</h1>",
        "<p>Three new articles. <img src=\"http://tracker.example/p.gif\"></p>",
        "<script>track()</script></body></html>",
        "--alt--",
        "--outer",
        "Content-Type: application/pdf",
        "Content-Disposition: attachment; filename=\"digest.pdf\"",
        "",
        "JVBERi0xLjQK",
        "--outer",
        "Content-Type: image/png; name=\"chart.png\"",
        "",
        "iVBORw0KGgo=",
        "--outer--",
    };
    std::string text;
    // Mail lines end in CR LF, whatever the platform's own line end is, so it is added to each
    // line here.
    for (const char* line : lines) {
        text += line;
        text += "\r\n";
    }
    // The closing line with a single dot is how POP3 ends a downloaded message, so the text has
    // the form in which it arrives from a server.
    return text + ".\r\n";
}

// The key-choice dialog (on the demo key list), the new-addressee dialog and the quick
// view; the number of pictures that could not be saved.
int saveDialogPictures(const fs::path& output, Program& program) {
    int failures = 0;
    // A separate interface object just for this call: it records the key-choice request instead of
    // showing it, and the dialog is then built by hand from that record. The program's own
    // interface stays free of the request.
    ScriptedUserInterface requests;
    AskKeyForNewKnownOnUiThread(program.keys(), "Ann Lee <ann@example.org>", program.options(),
                                requests);
    // Without this check `back()` would be called on an empty list. The missing request counts as
    // one failure, the same as one picture that could not be saved, and the remaining dialogs are
    // still taken.
    if (requests.keyChoiceRequests().empty()) {
        std::cout << "no key-choice request\n";
        ++failures;
    } else {
        // Shown without a modal loop, so the picture can be taken in plain sequence and
        // `grabDialog` is not needed. The dialog is destroyed at the end of this branch, before
        // the next one appears.
        KeyChoiceDialog keyChoice(requests.keyChoiceRequests().back());
        keyChoice.show();
        settle();
        failures += savePicture(keyChoice, output / "dialog-key-choice.png") ? 0 : 1;
    }
    NewAddresseeDialog newAddressee("bob@example.net");
    newAddressee.show();
    settle();
    failures += savePicture(newAddressee, output / "dialog-new-addressee.png") ? 0 : 1;

    QuickViewWindow quickView(demoQuickViewMessage());
    quickView.show();
    settle();
    failures += savePicture(quickView, output / "window-quick-view-html.png") ? 0 : 1;
    // The first picture is taken before a tab is chosen and is named for the HTML view; page 0 is
    // then selected for the text view. The tab widget is found by its object name "pages", so
    // renaming it in the window also means changing it here.
    if (auto* pages = quickView.findChild<QTabWidget*>("pages")) {
        pages->setCurrentIndex(0);
        settle();
        failures += savePicture(quickView, output / "window-quick-view-text.png") ? 0 : 1;
    }
    return failures;
}

// The import wizard on a few addresses (both pages) and its "Select the key for Known"
// dialog over the demo keys; the number of pictures that could not be saved.
int saveImportPictures(const fs::path& output, ManagementWindow& management, Program& program,
                       QWidget& mainWindow) {
    // Names in several scripts, so that the picture shows whether Latin letters with diacritics,
    // Cyrillic and Japanese text are drawn properly in the grid.
    const std::pair<const char*, const char*> addresses[] = {
        {"Ann Lee", "ann@example.org"},      {"Jürgen Groß", "juergen@example.de"},
        {"Анна Петрова", "anna@example.ru"}, {"山田 太郎", "taro@example.jp"},
        {"Bob", "bob@example.net"},
    };
    std::vector<ImportAddressRow> rows;
    for (const auto& [name, email] : addresses) {
        ImportAddressRow row;
        row.FriendName = name;
        row.FriendEMail = email;
        rows.push_back(row);
    }
    // Gives the second address, index 1, the automatic key and its label, while the other four
    // keep the defaults of a fresh row. The browse page thus shows both kinds of row. Keep this in
    // step with the order of the list above.
    rows[1].FriendKey = std::string(kImportAutoKey);
    rows[1].FriendKeyFor = std::string(texts::names::kImportAutoGenerateKey);
    int failures = 0;
    ImportWizard wizard(management, texts::caption::kImportFromOutlook, rows, &mainWindow);
    wizard.show();
    settle();
    failures += savePicture(wizard, output / "wizard-import-browse.png") ? 0 : 1;
    // Moves on as a user would, through the button, so the wizard's own page-change code runs
    // before the settings page is pictured.
    if (auto* next = wizard.findChild<QPushButton*>("nextPage")) {
        next->click();
    }
    settle();
    failures += savePicture(wizard, output / "wizard-import-settings.png") ? 0 : 1;
    // Hidden first, so the wizard is out of the way when the key dialog opens over the same main
    // window.
    wizard.hide();

    ImportKeyDialog keys(ImportKeyChoices(program.keys()), &mainWindow);
    keys.show();
    settle();
    failures += savePicture(keys, output / "dialog-import-key.png") ? 0 : 1;
    keys.hide();
    settle();
    return failures;
}

// Builds one row for the review window. The optional arguments describe a message that was matched
// by something: `spoiledType` says how, `spoiled` holds the matching text. With the default 0 the
// row is flagged as spam; with 1 or 2 it is not.
ReviewRow reviewRow(const std::string& id, const std::string& from, const std::string& to,
                    const std::string& subject, double sizeKb, int spoiledType = 0,
                    const std::string& spoiled = {}) {
    ReviewRow row;
    row.IdField = id;
    row.FromField = from;
    row.ToField = to;
    row.SubjectField = subject;
    row.MsgSize = sizeKb;
    row.SpoiledType = spoiledType;
    row.SpoiledKey = spoiled;
    row.SpamFlag = spoiledType == 0;
    return row;
}

// The review window with rows on both pages, the progress window with a few rows, the
// options dialog's three tabs and the "Message header" window of the first quarantine
// row; the number of pictures that could not be saved.
int saveWindowPictures(const fs::path& output, Program& program, ManagementWindow& management,
                       QWidget& mainWindow) {
    int failures = 0;
    {
        // Each block in this function limits the life of one window, so it is destroyed before the
        // next one is built.
        ReviewWindow review(management);
        // Held by shared pointer because the window is given the same object in `present`. The
        // lists are filled beforehand, so the window sees them complete.
        auto exchange = std::make_shared<ReviewExchange>();
        exchange->accountName = "Home";
        // Of all the rows below, the one with 2048 KB is alone in exceeding this limit; the next
        // largest has 180 KB. So the pictures contain exactly one big message, on the first list.
        exchange->bigMessageSizeKb = 1024;
        exchange->possibleSpam = {
            reviewRow("3", "Lottery Office <winner@lucky-draw.example>", "ann@example.org",
                      "You have WON 1,000,000!", 12),
            reviewRow("5", "Анна <anna@example.ru>", "ann@example.org", "Re: the photos", 2048),
            reviewRow("6", "Pharmacy <sales@pills.example>", "ann@example.org",
                      "Cheap pills, no prescription", 4),
        };
        exchange->secondPage = {
            reviewRow("8", "Jürgen Groß <juergen@example.de>", "ann@example.org KEY147514",
                      "Meeting on Friday", 6, 0, "KEY147514"),
            reviewRow("9", "newsletter@compiler.example", "ann@example.org",
                      "Weekly compiler digest", 35, 1, "compiler digest"),
            reviewRow("11", "Ticket office <tickets@example.com>", "ann@example.org",
                      "Your tickets", 180, 2),
        };
        // `reviewRow` derives the flag from the type, so row "8", which has type 0 and a key,
        // would come out flagged as spam. The second list is for the other messages, hence the
        // flag is cleared on all of its rows.
        for (ReviewRow& row : exchange->secondPage) {
            row.SpamFlag = false;
        }
        review.present(exchange);
        review.resize(1100, 440);
        settle();
        // Taken before a tab is selected, so it relies on `present` leaving the second page in
        // front. Index 0 is chosen explicitly for the other picture.
        failures += savePicture(review, output / "window-review-second-page.png") ? 0 : 1;
        if (auto* tabs = review.findChild<QTabWidget*>()) {
            tabs->setCurrentIndex(0);
            settle();
            failures += savePicture(review, output / "window-review-possible-spam.png") ? 0 : 1;
        }
        // The exchange is given up before the window goes out of scope, since nobody will answer
        // the review, and the events this causes are handled while the window still exists.
        review.abandon();
        settle();
    }
    {
        // Declared before the progress window, which receives it as an argument, so it is
        // destroyed after that window.
        QtUserInterface bridge;
        ProgressWindow progress(
            bridge, program.accounts(), [] { return true; }, nullptr);
        const AccountTable& accounts = program.accounts();
        // One row for each of the first three accounts, so the demo data must hold at least three.
        // The rows differ in the key's character, its flag, the text and the count, which puts
        // three different states into one picture.
        progress.setRow({accounts[0].AccountId, '0', false},
                        std::string(texts::progress::kDownloadingMessagesHeaders), "7/23");
        progress.setRow({accounts[1].AccountId, '1', false},
                        std::string(texts::progress::kSendingMessage), "1");
        progress.setRow({accounts[2].AccountId, '2', true},
                        std::string(texts::progress::kSendingChallenges), "2/5");
        progress.resize(640, 200);
        progress.show();
        settle();
        failures += savePicture(progress, output / "window-progress.png") ? 0 : 1;
        // Hidden and settled before the block ends, so pending paint events are handled while the
        // window and its bridge still exist.
        progress.hide();
        settle();
    }
    {
        // One dialog object serves all three tabs: each `run` is modal, and `grabDialog` rejects
        // it before the next. The path callback does nothing and answers true.
        OptionsDialog options(
            optionsContextOf(management),
            [&management](std::string_view file) { return management.helpFile(file); },
            [](const fs::path&) { return true; }, &mainWindow);
        const std::pair<OptionsDialog::Tab, std::string_view> tabs[] = {
            {OptionsDialog::Tab::General, "dialog-options-general.png"},
            {OptionsDialog::Tab::ProxyAccounts, "dialog-options-accounts.png"},
            {OptionsDialog::Tab::QuickView, "dialog-options-quick-view.png"},
        };
        for (const auto& [tab, file] : tabs) {
            // `options` may be captured by reference because `grabDialog` calls the function
            // before it returns; `tab` is copied, as structured bindings are awkward to capture by
            // reference in older compilers.
            failures +=
                grabDialog(output / std::string(file), [&options, tab] { options.run(tab); }) ? 0
                                                                                              : 1;
        }
    }
    {
        // Sets the current row first, because the stored message is then looked up for the
        // quarantine page without naming a row. With an empty table there is no message, which is
        // counted as a failure below.
        moveToFirstShown(management.tables().quarantine);
        std::optional<StoredMessage> stored =
            MessageActions(management).storedMessage(ManagementPage::Quarantine);
        if (!stored) {
            std::cout << "no stored message for the message header window\n";
            ++failures;
        } else {
            MessageHeaderWindow header(
                *stored, [](const fs::path&) { return true; }, &mainWindow);
            header.show();
            settle();
            failures += savePicture(header, output / "window-message-header.png") ? 0 : 1;
        }
    }
    return failures;
}

// A demo Thunderbird profile with two POP3 accounts under `home`.
void writeDemoThunderbirdProfile(const fs::path& home) {
    // The folder name must equal the Path entry in profiles.ini. IsRelative=1 makes that path
    // relative to the directory of profiles.ini, which is why the profile sits right beside it.
    const fs::path profile = home / ".thunderbird" / "k3strova.default";
    fs::create_directories(profile);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and is complete before the wizard's code reads it.
    std::ofstream(home / ".thunderbird" / "profiles.ini")
        << "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\n"
           "Path=k3strova.default\nDefault=1\n";
    // The entries form a chain: the account list names account1, which names id1 and server1, and
    // id1 names smtp1. Break one link and the account loses its identity or server. The second
    // account runs the same way over id2, server2 and smtp2. The first has socketType and try_ssl
    // entries and the second has neither, so both forms are present.
    std::ofstream(profile / "prefs.js")
        << "user_pref(\"mail.accountmanager.accounts\", \"account1,account2\");\n"
           "user_pref(\"mail.account.account1.identities\", \"id1\");\n"
           "user_pref(\"mail.account.account1.server\", \"server1\");\n"
           "user_pref(\"mail.account.account2.identities\", \"id2\");\n"
           "user_pref(\"mail.account.account2.server\", \"server2\");\n"
           "user_pref(\"mail.identity.id1.fullName\", \"Alex Morgan\");\n"
           "user_pref(\"mail.identity.id1.useremail\", \"alex@example.org\");\n"
           "user_pref(\"mail.identity.id1.smtpServer\", \"smtp1\");\n"
           "user_pref(\"mail.identity.id2.fullName\", \"Alex Morgan\");\n"
           "user_pref(\"mail.identity.id2.useremail\", \"a.morgan@work.example\");\n"
           "user_pref(\"mail.identity.id2.smtpServer\", \"smtp2\");\n"
           "user_pref(\"mail.server.server1.hostname\", \"pop.example.org\");\n"
           "user_pref(\"mail.server.server1.name\", \"Home mail\");\n"
           "user_pref(\"mail.server.server1.port\", 995);\n"
           "user_pref(\"mail.server.server1.socketType\", 3);\n"
           "user_pref(\"mailnews.tcptimeout\", 90);\n"
           "user_pref(\"mail.server.server1.type\", \"pop3\");\n"
           "user_pref(\"mail.server.server1.userName\", \"alex\");\n"
           "user_pref(\"mail.server.server2.hostname\", \"pop.work.example\");\n"
           "user_pref(\"mail.server.server2.name\", \"Work mail\");\n"
           "user_pref(\"mail.server.server2.port\", 110);\n"
           "user_pref(\"mail.server.server2.type\", \"pop3\");\n"
           "user_pref(\"mail.server.server2.userName\", \"a.morgan\");\n"
           "user_pref(\"mail.smtpserver.smtp1.hostname\", \"smtp.example.org\");\n"
           "user_pref(\"mail.smtpserver.smtp1.port\", 465);\n"
           "user_pref(\"mail.smtpserver.smtp1.try_ssl\", 3);\n"
           "user_pref(\"mail.smtpserver.smtp2.hostname\", \"smtp.work.example\");\n"
           "user_pref(\"mail.smtpserver.smtp2.port\", 25);\n"
           "user_pref(\"mail.smtpservers\", \"smtp1,smtp2\");\n";
}

// The account import wizard's three steps over a demo Thunderbird profile; nothing is
// finished, so neither the profile nor the accounts change. The number of pictures that
// could not be saved.
int saveAccountImportPictures(const fs::path& output, Program& program, QWidget& mainWindow) {
    // A temporary home directory, declared first so that it outlives the redirect and the wizard.
    // The mail client stores are looked up under it, not under the home of whoever runs the
    // program.
    const test::TempDataDir home;
    writeDemoThunderbirdProfile(home.root());
    ScriptedUserInterface quiet;
    // A copy of the table: the redirect works on this one, so the program's own accounts keep
    // their values whatever the wizard does.
    AccountTable accounts = program.accounts();
    RedirectFields kept;
    ClientAccountRedirect redirect(accounts, home.dir(), quiet, systemRandom(),
                                   UserMailClientStores(home.root()), [](int) { return false; });
    AccountImportWizard wizard(redirect, redirect.listAccounts(), kept, quiet, false, &mainWindow);
    wizard.show();
    auto* tree = wizard.findChild<QTreeWidget*>("accounts");
    QTreeWidgetItem* first = nullptr;
    // The top-level items are the groups and the accounts are their children. Groups without
    // children are passed over, so the search ends at the first account, wherever it is.
    for (int root = 0; root < tree->topLevelItemCount() && first == nullptr; ++root) {
        if (tree->topLevelItem(root)->childCount() > 0) {
            first = tree->topLevelItem(root)->child(0);
        }
    }
    if (first == nullptr) {
        std::cout << "no account in the demo Thunderbird profile\n";
        // Three is the number of pictures this function would have taken, so the result still
        // means "pictures not saved".
        return 3;
    }
    // The account is selected before the first step is pictured, and the later steps are reached
    // by "next" with this account as the choice.
    tree->setCurrentItem(first);
    int failures = 0;
    const std::array<std::string_view, 3> files = {"wizard-account-import-step1.png",
                                                   "wizard-account-import-step2.png",
                                                   "wizard-account-import-step3.png"};
    for (std::size_t step = 0; step < files.size(); ++step) {
        // The wizard opens on step one, so the first pass takes the picture without a click. Three
        // files therefore need two clicks, and the wizard stops on its last page, unfinished.
        if (step > 0) {
            wizard.findChild<QPushButton*>("next")->click();
        }
        settle();
        failures += savePicture(wizard, output / std::string(files[step])) ? 0 : 1;
    }
    // Ends the wizard by cancelling, before the locals it was built on are destroyed in reverse
    // order.
    wizard.reject();
    return failures;
}

// Two backcopies a day apart for the "Tools" page; the page lists them by name and date.
void writeDemoBackcopies(const fs::path& directory) {
    fs::create_directories(directory);
    // Read once, so both ages are measured from the same moment: 26 and 2 hours back are exactly
    // 24 hours apart.
    const auto now = fs::file_time_type::clock::now();
    for (const auto& [name, age] : {std::pair{"kvb_001.zip", std::chrono::hours(26)},
                                    std::pair{"kvb_002.zip", std::chrono::hours(2)}}) {
        // The temporary stream is closed by the end of this statement. The date must be set after
        // that, since writing gives the file the current time. The content is a mere placeholder
        // because the page shows just name and date.
        std::ofstream(directory / name) << "PK";
        fs::last_write_time(directory / name, now - age);
    }
}

// The restore dialog choosing from the list, two groups checked.
int saveRestoreDialogPicture(const fs::path& output, QWidget& mainWindow) {
    // The title is put together from the program's own texts around a fixed date, so the picture
    // looks the same on each run.
    RestoreDialog dialog(std::string(texts::caption::kRestoreDialogStart) + "12/12/2026 11:42:05" +
                             std::string(texts::caption::kRestoreDialogEnd),
                         &mainWindow);
    dialog.listChoice().setChecked(true);
    dialog.groupBox(RestoreGroup::KeysAndKnown).setChecked(true);
    dialog.groupBox(RestoreGroup::ScreenSettings).setChecked(true);
    dialog.show();
    settle();
    const bool saved = savePicture(dialog, output / "dialog-restore.png");
    dialog.hide();
    // Returns a count like the other picture functions, so the caller can add it to the sum.
    return saved ? 0 : 1;
}

// Exit codes: 0 when every picture was saved, 1 when something failed, 2 for a wrong command line.
// `argc` comes by reference because QApplication keeps a reference to it, which must stay valid
// for as long as the application object exists.
int run(int& argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kestrova_screenshots OUTPUT_DIRECTORY\n";
        return 2;
    }
    // Must happen before the QApplication is built, since Qt picks its platform plugin there. A
    // value already set wins, so the windows can be watched on a real display by setting the
    // variable.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Windows are shown and hidden one after another here, and without this the closing of the
    // last visible one would ask the application to quit in the middle of the run.
    QApplication::setQuitOnLastWindowClosed(false);
    const fs::path output = fs::absolute(argv[1]);
    std::error_code error;
    // A directory that already exists is no error, so the pictures can be written again into the
    // same place.
    fs::create_directories(output, error);
    if (error) {
        std::cerr << output.string() << ": " << error.message() << "\n";
        return 1;
    }

    // Declared ahead of the program, so the directory is still there while the program shuts down
    // and is removed after it.
    test::TempDataDir data;
    // Early afternoon, so that "today" and "yesterday" hold rows whenever it runs.
    const auto summary = test::writeDemoData(data.dir(), todayDayNumber() + 0.6);
    for (const std::string& problem : summary.problems) {
        std::cerr << "demo data: " << problem << "\n";
    }
    // All problems are printed first and the run ends afterwards, so one attempt shows the whole
    // list. Pictures of incomplete data would be of little use.
    if (!summary.problems.empty()) {
        return 1;
    }

    // Questions are answered No and boxes only recorded: nothing waits for a person.
    ScriptedUserInterface ui;
    StartupHooks hooks;
    Program program(data.dir(), ui, systemRandom(), hooks, std::make_unique<NoBrowserHistory>());
    if (program.startUp() != Program::StartResult::Running) {
        std::cerr << "the program did not start on the demo data\n";
        return 1;
    }
    int failures = 0;
    {
        // Target for the tasks posted by the management object. A queued call runs when the event
        // loop next turns, here mostly inside `settle`. Qt drops the calls still pending for an
        // object when it is destroyed, and being declared first this object outlives both the
        // management object and the window.
        QObject postContext;
        ManagementWindow management(program, ui, [&postContext](std::function<void()> task) {
            QMetaObject::invokeMethod(
                &postContext, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
        });
        // The tables are filled before the window is built over them, so the first page opens with
        // its rows.
        management.fillTables();
        ScreenshotHost host;
        MainWindow window(management, host, [](const fs::path&) { return true; });
        window.resize(1180, 760);
        window.showMode(management.mode());
        window.show();
        settle();

        // Written before the loop reaches the "Tools" page, because that page lists the directory
        // when it is opened.
        writeDemoBackcopies(management.backCopyDirectory());
        for (const PageShot& shot : kPageShots) {
            window.showPage(shot.page);
            settle();
            failures += savePicture(window, output / std::string(shot.file)) ? 0 : 1;
        }

        // One dialog to picture: the page it belongs to, whether it creates or edits, and the
        // function that runs it modally. The function's own result is ignored, as `grabDialog`
        // cancels each dialog and judges by the picture.
        struct DialogShot {
            ManagementPage page;
            DialogMode mode;
            std::string_view file;
            std::function<bool(QWidget*, ManagementWindow&, DialogMode)> open;
        };
        // Some dialog functions go in directly, others through a lambda. The key dialog is called
        // with three or four arguments, and a std::function cannot supply a default argument, so
        // the lambda settles the call. Create and Edit are both listed for each of the four pages.
        const std::vector<DialogShot> dialogs = {
            {ManagementPage::Keys, DialogMode::Create, "dialog-key-create.png",
             [](QWidget* parent, ManagementWindow& w, DialogMode mode) {
                 return runKeyDialog(parent, w, mode, "Key for a new friend");
             }},
            {ManagementPage::Keys, DialogMode::Edit, "dialog-key-edit.png",
             [](QWidget* parent, ManagementWindow& w, DialogMode mode) {
                 return runKeyDialog(parent, w, mode);
             }},
            {ManagementPage::Known, DialogMode::Create, "dialog-known-create.png", runKnownDialog},
            {ManagementPage::Known, DialogMode::Edit, "dialog-known-edit.png", runKnownDialog},
            {ManagementPage::WelcomeRules, DialogMode::Create, "dialog-rule-create.png",
             [](QWidget* parent, ManagementWindow& w, DialogMode mode) {
                 return runRuleDialog(parent, w, mode);
             }},
            {ManagementPage::WelcomeRules, DialogMode::Edit, "dialog-rule-edit.png",
             [](QWidget* parent, ManagementWindow& w, DialogMode mode) {
                 return runRuleDialog(parent, w, mode);
             }},
            {ManagementPage::BlockList, DialogMode::Create, "dialog-block-create.png",
             runBlockDialog},
            {ManagementPage::BlockList, DialogMode::Edit, "dialog-block-edit.png", runBlockDialog},
        };
        ManagementTables& tables = management.tables();
        for (const DialogShot& shot : dialogs) {
            // The page is shown first and the current rows are set afterwards, in all four tables,
            // on each pass. An edit dialog needs a current row: without one it does not open, and
            // `grabDialog` reports that as a failure.
            window.showPage(shot.page);
            moveToFirstShown(tables.keys);
            moveToFirstShown(tables.known);
            moveToFirstShown(tables.rules);
            moveToFirstShown(tables.blockList);
            settle();
            const bool grabbed = grabDialog(output / std::string(shot.file),
                                            [&] { shot.open(&window, management, shot.mode); });
            failures += grabbed ? 0 : 1;
        }
        failures += saveDialogPictures(output, program);
        failures += saveImportPictures(output, management, program, window);
        failures += saveWindowPictures(output, program, management, window);
        failures += saveAccountImportPictures(output, program, window);
        failures += saveRestoreDialogPicture(output, window);
        // Leaving the block destroys the window, its host, the management object and the posting
        // target, in that order. Only then is the program shut down, so no window is left looking
        // at a program that has ended.
        window.hide();
        settle();
    }
    program.shutDown();
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kestrova

// Passes its own `argc` on by reference, so the variable lives until the application object in
// `run` is gone.
int main(int argc, char** argv) {
    return kestrova::run(argc, argv);
}
