/*
 * Checks the two dialogs that ask how to treat a new addressee, first directly and then through
 * the user interface object that session threads call. The direct tests build a dialog from a
 * request, work on its widgets by object name, press a button and read answer() while the dialog
 * still exists. The last test asks from a worker thread while the test thread pumps the event
 * loop, and a timer answers the real modal dialog once it appears. The helpers for finding widgets
 * and listing visible keys are shared by these tests, and each case starts with a fresh dialog.
 */
#include "ui/key_choice_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "ui/new_addressee_dialog.h"
#include "ui/qt_user_interface.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// The keys are chosen for the search tests: names share the prefix "KEY" and differ in their
// digits, and only one purpose has a capital letter. The flag at the end marks the second key as
// spoiled. Type 1 is a temporary key, so the 45 days apply.
KeyChoiceRequest requestWithKeys(bool caseSensitive = false) {
    KeyChoiceRequest request;
    request.address = "Ann Lee <ann@example.com>";
    request.keys = {{"KEY111111", "Permanent", "family", false},
                    {"KEY222222", "Temporary", "Friends abroad", true},
                    {"KEY333333", "Permanent", "colleague", false}};
    request.newKeyType = 1;
    request.newKeyDays = 45;
    request.searchCaseSensitive = caseSensitive;
    return request;
}

template <typename Widget>
Widget* child(QWidget& parent, const char* name) {
    auto* widget = parent.findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// The keys the list shows, top to bottom.
std::vector<std::string> shownKeys(KeyChoiceDialog& dialog) {
    std::vector<std::string> keys;
    auto* list = child<QTreeWidget>(dialog, "keys");
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        // Hidden rows still count as items of the list, so the row count alone would not tell what
        // the search left visible.
        if (!list->topLevelItem(row)->isHidden()) {
            keys.push_back(list->topLevelItem(row)->text(0).toStdString());
        }
    }
    return keys;
}

// Gives an empty string when no key is current, which the search cases use for "nothing matched".
std::string currentKey(KeyChoiceDialog& dialog) {
    const QTreeWidgetItem* current = child<QTreeWidget>(dialog, "keys")->currentItem();
    return current == nullptr ? std::string() : current->text(0).toStdString();
}

TEST(KeyChoiceDialogTest, ShowsTheAddressAndStartsFromTheRequest) {
    KeyChoiceRequest request = requestWithKeys();
    KeyChoiceDialog dialog(request);
    // Compared exactly, including the two blanks before "key".
    EXPECT_EQ(dialog.windowTitle().toStdString(), "How create a  key for the new \"Known\"");
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(child<QLabel>(dialog, "address")->text().toStdString(), request.address);
    EXPECT_EQ(child<QComboBox>(dialog, "keyType")->currentText().toStdString(), "Temporary key");
    EXPECT_EQ(child<QLineEdit>(dialog, "days")->text().toStdString(), "45");
    EXPECT_EQ(shownKeys(dialog), (std::vector<std::string>{"KEY111111", "KEY222222", "KEY333333"}));
    auto* list = child<QTreeWidget>(dialog, "keys");
    EXPECT_EQ(list->topLevelItem(1)->text(1).toStdString(), "Temporary");
    EXPECT_EQ(list->topLevelItem(1)->text(2).toStdString(), "Friends abroad");
    // Spoiled and sound keys carry different marks.
    EXPECT_NE(list->topLevelItem(0)->icon(0).pixmap(12).toImage(),
              list->topLevelItem(1)->icon(0).pixmap(12).toImage());
}

TEST(KeyChoiceDialogTest, PreselectionWithAndWithoutKeys) {
    {
        SCOPED_TRACE("with keys: an existing key, the first one");
        KeyChoiceDialog dialog(requestWithKeys());
        EXPECT_TRUE(child<QRadioButton>(dialog, "existingKey")->isChecked());
        EXPECT_TRUE(child<QRadioButton>(dialog, "existingKey")->isEnabled());
        EXPECT_EQ(currentKey(dialog), "KEY111111");
    }
    {
        SCOPED_TRACE("without keys: a new key; the existing-key choice is disabled");
        KeyChoiceRequest request = requestWithKeys();
        // Without keys the dialog has nothing to offer as existing, so the preselection must move
        // to a new key.
        request.keys.clear();
        request.newKeyType = 0;
        KeyChoiceDialog dialog(request);
        EXPECT_TRUE(child<QRadioButton>(dialog, "newKey")->isChecked());
        EXPECT_FALSE(child<QRadioButton>(dialog, "existingKey")->isEnabled());
        EXPECT_EQ(child<QComboBox>(dialog, "keyType")->currentText().toStdString(),
                  "Permanent key");
        // The dialog was never shown; pressing OK still settles the answer.
        child<QPushButton>(dialog, "ok")->click();
        const KeyChoiceAnswer answer = dialog.answer();
        EXPECT_EQ(answer.choice, KeyChoice::NewKey);
        EXPECT_EQ(answer.keyType, 0);
    }
}

TEST(KeyChoiceDialogTest, DaysAreEditableOnlyForATemporaryKey) {
    KeyChoiceDialog dialog(requestWithKeys());
    auto* type = child<QComboBox>(dialog, "keyType");
    auto* days = child<QLineEdit>(dialog, "days");
    // The request asks for type 1, so the field starts enabled.
    EXPECT_TRUE(days->isEnabled());
    // Index 0 is the permanent key, which has no end and so needs no days; index 1 is the
    // temporary one.
    type->setCurrentIndex(0);
    EXPECT_FALSE(days->isEnabled());
    type->setCurrentIndex(1);
    EXPECT_TRUE(days->isEnabled());
    // Digits only; typing them chooses a new key.
    days->setText({});
    // Sent as single key presses, so each character is accepted or refused by itself: "1" stays,
    // "x" is refused, "2" stays, "-" is refused, which leaves "12".
    QTest::keyClicks(days, "1x2-");
    EXPECT_EQ(days->text().toStdString(), "12");
    // The dialog began with an existing key chosen, so the typing alone has moved the choice.
    EXPECT_TRUE(child<QRadioButton>(dialog, "newKey")->isChecked());
}

TEST(KeyChoiceDialogTest, SearchFiltersByKeyOrPurpose) {
    struct Case {
        const char* name;
        const char* search;
        bool caseSensitive;
        std::vector<std::string> shown;
        std::string current;
    };
    // The search looks for a part of the key or of the purpose. "key3" finds KEY333333 only while
    // case is ignored, and "FRIENDS" finds "Friends abroad" under the same condition. The current
    // key follows the filter to the first visible row, or to none.
    const std::vector<Case> cases = {
        {"empty shows all", "", false, {"KEY111111", "KEY222222", "KEY333333"}, "KEY111111"},
        {"by key", "2222", false, {"KEY222222"}, "KEY222222"},
        {"by purpose", "colleague", true, {"KEY333333"}, "KEY333333"},
        {"other case while insensitive", "FRIENDS", false, {"KEY222222"}, "KEY222222"},
        {"other case while sensitive", "FRIENDS", true, {}, ""},
        {"exact case while sensitive", "Friends", true, {"KEY222222"}, "KEY222222"},
        {"lower-case key while insensitive", "key3", false, {"KEY333333"}, "KEY333333"},
        {"nothing matches", "zzz", false, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Case sensitivity is part of the request, so each case needs its own dialog.
        KeyChoiceDialog dialog(requestWithKeys(c.caseSensitive));
        child<QLineEdit>(dialog, "search")->setText(c.search);
        EXPECT_EQ(shownKeys(dialog), c.shown);
        EXPECT_EQ(currentKey(dialog), c.current);
    }
}

TEST(KeyChoiceDialogTest, ClearShowsEveryKeyAgain) {
    KeyChoiceDialog dialog(requestWithKeys());
    auto* search = child<QLineEdit>(dialog, "search");
    // Leaves only the third key visible and makes it current, so the last check can tell a kept
    // selection from a return to the first key.
    search->setText("colleague");
    child<QPushButton>(dialog, "clear")->click();
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(shownKeys(dialog).size(), 3u);
    EXPECT_EQ(currentKey(dialog), "KEY333333");  // the selection stays
}

TEST(KeyChoiceDialogTest, Answers) {
    struct Case {
        const char* name;
        // What the user does before pressing the button; an empty function means pressing it at
        // once.
        std::function<void(KeyChoiceDialog&)> act;
        const char* button;
        KeyChoice choice;
        // Type and days are compared only when the answer is a new key. In the other cases the 0
        // and 1 given here are not looked at.
        int keyType;
        int days;
        std::string keyName;
    };
    const std::vector<Case> cases = {
        {"OK at once: the first key", [](KeyChoiceDialog&) {}, "ok", KeyChoice::ExistingKey, 0, 1,
         "KEY111111"},
        {"a key found by the search",
         [](KeyChoiceDialog& d) { child<QLineEdit>(d, "search")->setText("family"); }, "ok",
         KeyChoice::ExistingKey, 0, 1, "KEY111111"},
        {"a key clicked in the list",
         [](KeyChoiceDialog& d) {
             // Moves the choice away from the existing key first, so that the click on the list
             // has to bring it back.
             child<QRadioButton>(d, "noKey")->setChecked(true);
             auto* list = child<QTreeWidget>(d, "keys");
             list->setCurrentItem(list->topLevelItem(2));
             // setCurrentItem() changes the current row but emits no click, so the signal a mouse
             // click would cause is sent by hand.
             emit list->itemClicked(list->topLevelItem(2), 0);
         },
         "ok", KeyChoice::ExistingKey, 0, 1, "KEY333333"},
        {"a temporary key of 14 days",
         [](KeyChoiceDialog& d) {
             child<QRadioButton>(d, "newKey")->setChecked(true);
             // Replaces the 45 days of the request; the type stays temporary, as requested.
             child<QLineEdit>(d, "days")->setText("14");
         },
         "ok", KeyChoice::NewKey, 1, 14, ""},
        {"days not a number give 1",
         [](KeyChoiceDialog& d) {
             child<QRadioButton>(d, "newKey")->setChecked(true);
             // An empty field cannot be read as a number and counts as 1 day, and so does "0" in
             // the next case: a temporary key lasts at least one day.
             child<QLineEdit>(d, "days")->setText("");
         },
         "ok", KeyChoice::NewKey, 1, 1, ""},
        {"zero days give 1",
         [](KeyChoiceDialog& d) {
             child<QRadioButton>(d, "newKey")->setChecked(true);
             child<QLineEdit>(d, "days")->setText("0");
         },
         "ok", KeyChoice::NewKey, 1, 1, ""},
        {"a permanent key",
         [](KeyChoiceDialog& d) {
             child<QRadioButton>(d, "newKey")->setChecked(true);
             // The days field is disabled now but keeps its 45, and the answer still carries it.
             child<QComboBox>(d, "keyType")->setCurrentIndex(0);
         },
         "ok", KeyChoice::NewKey, 0, 45, ""},
        {"no key", [](KeyChoiceDialog& d) { child<QRadioButton>(d, "noKey")->setChecked(true); },
         "ok", KeyChoice::NoKey, 0, 1, ""},
        {"Cancel answers no key", [](KeyChoiceDialog&) {}, "cancel", KeyChoice::NoKey, 0, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyChoiceDialog dialog(requestWithKeys());
        // Shown first, so that the visibility check after the button proves that the button closed
        // it.
        dialog.show();
        c.act(dialog);
        child<QPushButton>(dialog, c.button)->click();
        EXPECT_FALSE(dialog.isVisible());
        // The answer is read after closing, from the dialog object that is still alive in this
        // scope.
        const KeyChoiceAnswer answer = dialog.answer();
        EXPECT_EQ(answer.choice, c.choice);
        if (c.choice == KeyChoice::NewKey) {
            EXPECT_EQ(answer.keyType, c.keyType);
            EXPECT_EQ(answer.days, c.days);
        }
        // Only an existing key has a name to return; for a new key, no key and Cancel it is empty.
        EXPECT_EQ(answer.keyName, c.keyName);
    }
}

TEST(KeyChoiceDialogTest, OkWithoutAVisibleKeyKeepsTheDialogOpen) {
    KeyChoiceDialog dialog(requestWithKeys());
    dialog.show();
    // Hides all keys while "existing key" stays chosen, so OK has no key to return and must not
    // close the dialog.
    child<QLineEdit>(dialog, "search")->setText("nothing like it");
    child<QPushButton>(dialog, "ok")->click();
    EXPECT_TRUE(dialog.isVisible());
    // Clearing the search makes the first key current again, as the filter had left none, and the
    // same OK now succeeds.
    child<QPushButton>(dialog, "clear")->click();
    child<QPushButton>(dialog, "ok")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.answer().keyName, "KEY111111");
}

TEST(NewAddresseeDialogTest, TextsAndAnswers) {
    struct Case {
        const char* name;
        const char* choice;  // the choice clicked first, or nullptr
        bool ok;
        int answer;
    };
    // The last case clicks the third choice and then closes the window. The answer is 1 and not 3,
    // so a choice counts only when confirmed with OK.
    const std::vector<Case> cases = {
        {"OK at once adds to the known list", nullptr, true, 1},
        {"key only", "choice2", true, 2},
        {"pass it", "choice3", true, 3},
        {"closed without OK answers the default", "choice3", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewAddresseeDialog dialog("bob@example.org");
        dialog.show();
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Please, confirm...");
        EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(child<QRadioButton>(dialog, "choice1")->isChecked());
        EXPECT_EQ(child<QRadioButton>(dialog, "choice3")->text().toStdString(),
                  "Nothing. Pass It. IT'S NOT RECOMMENDED!");
        EXPECT_EQ(child<QLabel>(dialog, "address")->text().toStdString(), "bob@example.org");
        // This label is looked up by its text, so the texts of all labels are collected and
        // searched.
        std::vector<std::string> labels;
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            labels.push_back(label->text().toStdString());
        }
        EXPECT_NE(
            std::find(labels.begin(), labels.end(), "What should be done by the \"Kestrova\"?"),
            labels.end());
        if (c.choice != nullptr) {
            child<QRadioButton>(dialog, c.choice)->click();
        }
        if (c.ok) {
            child<QPushButton>(dialog, "ok")->click();
        } else {
            // Does what the close button of the window frame does, without passing through OK.
            dialog.close();
        }
        EXPECT_EQ(dialog.answer(), c.answer);
    }
}

// Pumps the event loop until `done` holds; false when the deadline passed first.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline = 10s) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        // Checked only after done() has failed, so a condition that already holds succeeds even
        // with a deadline of zero.
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        // Each pass handles pending events for at most about 20 ms and then looks at the condition
        // again. It must run on the user-interface thread, because events for the dialogs are
        // delivered only there.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The real dialogs, recording that they are shown on the user-interface thread.
class RecordingUi : public QtUserInterface {
  public:
    // Counts only calls made on the user-interface thread; a call on any other adds 0 and makes
    // the test fail. Atomic, because such a wrong call would come from the worker thread.
    std::atomic<int> shownOnUiThread{0};

  protected:
    // Counts and then lets the base class show the real dialog, so the answer is not faked.
    KeyChoiceAnswer showKeyChoiceDialog(const KeyChoiceRequest& request) override {
        shownOnUiThread += QThread::currentThread() == qApp->thread() ? 1 : 0;
        return QtUserInterface::showKeyChoiceDialog(request);
    }
    int showNewAddresseeDialog(const std::string& address) override {
        shownOnUiThread += QThread::currentThread() == qApp->thread() ? 1 : 0;
        return QtUserInterface::showNewAddresseeDialog(address);
    }
};

// Waits for a modal dialog of type `Dialog`, then lets `answer` work on it.
template <typename Dialog>
void answerWhenShown(std::function<void(Dialog&)> answer) {
    // Has no parent, as it must live on after this function returns; it deletes itself once the
    // dialog was found.
    auto* timer = new QTimer;
    // Captures by value, because the function has returned long before the first tick.
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        // The cast gives null both when no modal dialog is open and when it is of another type;
        // the timer then simply tries again at the next tick.
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        // Stopped before the answer is given, so that no further tick can answer the same dialog
        // twice. The timer is still inside its own signal, so it is deleted later and not
        // directly.
        timer->stop();
        timer->deleteLater();
        answer(*dialog);
    });
    timer->start(10);
}

TEST(QtUserInterfaceDialogsTest, SessionThreadsGetTheAnswersOfTheRealDialogs) {
    struct Case {
        const char* name;
        bool close;  // closed without OK
        KeyChoice choice;
        int days;
    };
    const std::vector<Case> cases = {
        {"a temporary key of 7 days", false, KeyChoice::NewKey, 7},
        {"closed without OK", true, KeyChoice::NoKey, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingUi ui;
        // Set inside the callback, since the dialog is out of reach once the answer has come back.
        bool onTop = false;
        // Capturing locals by reference works because the timer fires during waitFor(), within the
        // same round of the loop. It must be started before the question is asked, as nothing else
        // would close the dialog.
        answerWhenShown<KeyChoiceDialog>([&c, &onTop](KeyChoiceDialog& dialog) {
            onTop = (dialog.windowFlags() & Qt::WindowStaysOnTopHint) != 0;
            if (c.close) {
                dialog.close();
                return;
            }
            child<QRadioButton>(dialog, "newKey")->setChecked(true);
            child<QLineEdit>(dialog, "days")->setText("7");
            child<QPushButton>(dialog, "ok")->click();
        });
        // The async policy forces a real second thread. A deferred call would run only in get(),
        // on this thread, and its future would never become ready.
        auto answer =
            std::async(std::launch::async, [&ui] { return ui.askKeyChoice(requestWithKeys()); });
        // This thread must pump events here: calling get() at once would block the very thread
        // that has to show the dialog, and both threads would wait for each other.
        ASSERT_TRUE(
            waitFor([&answer] { return answer.wait_for(0s) == std::future_status::ready; }));
        const KeyChoiceAnswer got = answer.get();
        EXPECT_EQ(got.choice, c.choice);
        // Days mean nothing when no key was chosen, so they are compared only for a new one.
        if (c.choice == KeyChoice::NewKey) {
            EXPECT_EQ(got.keyType, 1);
            EXPECT_EQ(got.days, c.days);
        }
        EXPECT_TRUE(onTop);
        // One question shows exactly one dialog, on the right thread.
        EXPECT_EQ(ui.shownOnUiThread, 1);
    }

    // A new object, so the count starts again at 0 for the second kind of dialog.
    RecordingUi ui;
    answerWhenShown<NewAddresseeDialog>([](NewAddresseeDialog& dialog) {
        child<QRadioButton>(dialog, "choice2")->click();
        child<QPushButton>(dialog, "ok")->click();
    });
    auto answer =
        std::async(std::launch::async, [&ui] { return ui.askNewAddressee("bob@example.org"); });
    ASSERT_TRUE(waitFor([&answer] { return answer.wait_for(0s) == std::future_status::ready; }));
    // The second choice is reported as 2, the same number the direct test of this dialog expects.
    EXPECT_EQ(answer.get(), 2);
    EXPECT_EQ(ui.shownOnUiThread, 1);
}

}  // namespace
}  // namespace kestrova
