/*
 * Feeds whole downloaded messages to ParseMimeMessage and compares the decoded address fields and
 * subject, the list of attachment names, the plain text, the HTML and the flag that says which of
 * the two is active. The cases go from single bodies to nested multiparts, then to encoded header
 * values, line ends and cut-off downloads. The last tests use excessive nesting, too many parts
 * and random fragments to check that the parser keeps its limits and its output stays in
 * proportion to the input.
 */
#include "headers/mime_message.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {
namespace {

// A downloaded message: the lines as the server sent them (dot-stuffed), each ending in
// CR LF, and the terminating "." line.
std::string downloaded(const std::vector<std::string_view>& lines) {
    // Dots are not stuffed here, so a body line that starts with a dot has to be passed with the
    // extra one already in place. An entry may itself contain CR LF, which is how folded header
    // lines are given.
    std::string text;
    for (std::string_view line : lines) {
        text += line;
        text += "\r\n";
    }
    return text + ".\r\n";
}

// Filled by position in the tables below, so the order of the members matters. Line ends in text
// and html are plain LF. Each attachment name is preceded by one blank, so a list that is not
// empty starts with a blank.
struct Expected {
    std::string from;
    std::string to;
    std::string subject;
    std::string attachments;
    std::string text;
    std::string html;
    bool htmlActive = false;
};

// Uses EXPECT throughout, so one run reports every field that differs; the caller's SCOPED_TRACE
// names the case.
void expectMessage(const MimeMessage& got, const Expected& want) {
    EXPECT_EQ(got.from, want.from);
    EXPECT_EQ(got.to, want.to);
    EXPECT_EQ(got.subject, want.subject);
    EXPECT_EQ(got.attachments, want.attachments);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.html, want.html);
    EXPECT_EQ(got.htmlActive, want.htmlActive);
}

// With a single body, its whole source goes to text, even when it is HTML. The html field then
// starts at the first tag and htmlActive is set. The tag alone is enough: the case with a preamble
// has no Content-Type and writes the tag in capitals, and "Preamble line" appears in text but not
// in html.
TEST(ParseMimeMessageTest, MessagesWithoutParts) {
    struct Case {
        const char* name;
        std::string message;
        Expected want;
    };
    // Some rules these cases pin down: a plain body ends in LF, but the base64 body gets none
    // beyond its decoded bytes. In quoted-printable "cr=" joins the next line to give "crème",
    // while the malformed "=ZZ" is left as it stands. Raw 8-bit bytes in the Subject are read in
    // the charset that Content-Type names for the body. A body that is an attachment adds its name
    // and leaves text empty.
    const std::vector<Case> cases = {
        {"plain text, dot-stuffed lines, folded subject",
         downloaded({"Return-Path: <ann@example.com>", "From: Ann Lee <ann@example.com>",
                     "To: bob@example.org", "Reply-To: other@example.net",
                     "Subject: Weekly\r\n\treport", "Date: Mon, 7 Dec 2026 10:00:00 +0000", "",
                     "Hello Bob,", "..leading dot", "...", "", "Ann"}),
         {"Ann Lee <ann@example.com>", "bob@example.org", "Weekly report", "",
          "Hello Bob,\n.leading dot\n..\n\nAnn\n", "", false}},
        {"KOI8-R body and subject",
         downloaded({"From: =?koi8-r?B?8NLJ18XULCDNydI=?= <ivan@example.ru>", "To: me@example.org",
                     "Subject: =?KOI8-R?Q?=EF=D4=DE=A3=D4?=", "MIME-Version: 1.0",
                     "Content-Type: text/plain; charset=\"koi8-r\"",
                     "Content-Transfer-Encoding: 8bit", "", "\xef\xd4\xde\xa3\xd4"}),
         {"Привет, мир <ivan@example.ru>", "me@example.org", "Отчёт", "", "Отчёт\n", "", false}},
        {"HTML body: the HTML page from the first tag to the end",
         downloaded({"From: shop@example.com", "To: me@example.org", "Subject: Sale",
                     "Content-Type: text/html; charset=windows-1251",
                     "Content-Transfer-Encoding: base64", "",
                     "PGh0bWw+PGJvZHk+PHA+0fe48iC5NTwvcD48L2JvZHk+PC9odG1sPg=="}),
         {"shop@example.com", "me@example.org", "Sale", "",
          "<html><body><p>Счёт №5</p></body></html>", "<html><body><p>Счёт №5</p></body></html>",
          true}},
        {"text before the tag is left off the HTML page, any case",
         downloaded({"From: a@b.c", "Subject: x", "", "Preamble line", "<BODY bgcolor=white>", "Hi",
                     "</Body>"}),
         {"a@b.c", "", "x", "", "Preamble line\n<BODY bgcolor=white>\nHi\n</Body>\n",
          "<BODY bgcolor=white>\nHi\n</Body>\n", true}},
        {"quoted-printable with a soft line break",
         downloaded({"From: a@b.c", "Subject: =?utf-8?Q?Caf=C3=A9_menu?=",
                     "Content-Type: text/plain; charset=utf-8",
                     "Content-Transfer-Encoding: Quoted-Printable", "",
                     "Caf=C3=A9 cr=", "=C3=A8me =3D tasty", "broken =ZZ stays"}),
         {"a@b.c", "", "Café menu", "", "Café crème = tasty\nbroken =ZZ stays\n", "", false}},
        {"raw 8-bit header read in the body's charset",
         downloaded({"From: a@b.c", "Subject: \xd2\xe5\xec\xe0",
                     "Content-Type: text/plain; charset=windows-1251", "", "\xd2\xe5\xec\xe0"}),
         {"a@b.c", "", "Тема", "", "Тема\n", "", false}},
        {"a single attachment is only listed",
         downloaded({"From: a@b.c", "Subject: scan", "Content-Type: application/pdf; name=scan.pdf",
                     "Content-Transfer-Encoding: base64", "", "JVBERi0xLjQK"}),
         {"a@b.c", "", "scan", " scan.pdf", "", "", false}},
        {"header only",
         downloaded({"From: a@b.c", "Subject: empty"}),
         {"a@b.c", "", "empty", "", "", "", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectMessage(ParseMimeMessage(c.message), c.want);
    }
}

// The line break before a delimiter belongs to the delimiter, so "Plain version" ends without LF,
// unlike a single body. Text before the first delimiter and after the closing one is dropped. A
// delimiter has to match the whole boundary: with boundary q the line "--qq not a delimiter" stays
// body text.
TEST(ParseMimeMessageTest, MultipartMessages) {
    struct Case {
        const char* name;
        std::string message;
        Expected want;
    };
    // HTML source fills the text field only while there is no plain part; once one is found, it
    // takes that place and htmlActive is false, whichever came first. Of two plain parts in a
    // mixed message the later one is kept, not both joined. For attachments, filename wins over
    // name, numbered sections are joined in order, and a part without a name, like the PNG, is not
    // listed. A text/plain part marked as an attachment is listed and does not replace the text.
    const std::vector<Case> cases = {
        {"alternative, plain then HTML: the plain part keeps the Text page",
         downloaded({"From: News <news@example.com>", "To: me@example.org", "Subject: Digest",
                     "MIME-Version: 1.0",
                     "Content-Type: multipart/alternative;\r\n boundary=\"==b1==\"", "",
                     "This is a multi-part message in MIME format.",
                     "--==b1==", "Content-Type: text/plain; charset=us-ascii", "", "Plain version",
                     "--==b1==", "Content-Type: text/html; charset=windows-1251",
                     "Content-Transfer-Encoding: base64", "",
                     "PGh0bWw+PGJvZHk+PHA+0fe48iC5NTwvcD48L2JvZHk+PC9odG1sPg==", "--==b1==--",
                     "epilogue"}),
         {"News <news@example.com>", "me@example.org", "Digest", "", "Plain version",
          "<html><body><p>Счёт №5</p></body></html>", false}},
        {"HTML only: its source on both pages, the HTML page active",
         downloaded({"From: a@b.c", "Content-Type: multipart/related; boundary=r", "", "--r",
                     "Content-Type: text/html; charset=utf-8", "", "<p>only</p>", "--r",
                     "Content-Type: image/gif", "Content-ID: <logo>", "", "R0lG", "--r--"}),
         {"a@b.c", "", "", "", "<p>only</p>", "<p>only</p>", true}},
        {"HTML then plain: the Text page is active",
         downloaded({"From: a@b.c", "Content-Type: multipart/alternative; boundary=xyz", "",
                     "--xyz", "Content-Type: text/html", "", "<p>rich</p>", "--xyz", "",
                     "plain without a header", "--xyz--"}),
         {"a@b.c", "", "", "", "plain without a header", "<p>rich</p>", false}},
        {"mixed with nested alternative and named attachments",
         downloaded(
             {"From: a@b.c",
              "Subject: files",
              "Content-Type: multipart/mixed; boundary=\"outer\"",
              "",
              "--outer",
              "Content-Type: multipart/alternative; boundary=\"inner\"",
              "",
              "--inner",
              "Content-Type: text/plain; charset=utf-8",
              "",
              "See the files.",
              "--inner",
              "Content-Type: text/html; charset=utf-8",
              "",
              "<b>See the files.</b>",
              "--inner--",
              "",
              "--outer",
              "Content-Type: application/pdf; name=\"ignored.pdf\"",
              "Content-Disposition: attachment; filename=\"report 2026.pdf\"",
              "",
              "JVBE",
              "--outer",
              "Content-Type: application/octet-stream",
              "Content-Disposition: attachment;\r\n "
              "filename*=utf-8''%D0%BE%D1%82%D1%87%D1%91%D1%82.pdf",
              "",
              "AAAA",
              "--outer",
              "Content-Type: application/vnd.ms-excel; name=\"=?UTF-8?B?0YHRh9GR0YIueGxz?=\"",
              "",
              "AAAA",
              "--outer",
              "Content-Type: text/plain; charset=us-ascii",
              "Content-Disposition: attachment;\r\n filename*0=\"long-\";\r\n "
              "filename*1=\"name.txt\"",
              "",
              "notes",
              "--outer",
              "Content-Type: image/png",
              "",
              "iVBO",
              "--outer--"}),
         {"a@b.c", "", "files", " report 2026.pdf отчёт.pdf счёт.xls long-name.txt",
          "See the files.", "<b>See the files.</b>", false}},
        {"closing delimiter missing: the last part runs to the end",
         downloaded({"From: a@b.c", "Content-Type: multipart/mixed; boundary=q", "", "--q",
                     "Content-Type: text/plain", "", "first", "--q", "", "last line", "more"}),
         {"a@b.c", "", "", "", "last line\nmore\n", "", false}},
        {"a line that only starts like the boundary is text",
         downloaded({"From: a@b.c", "Content-Type: multipart/mixed; boundary=q", "", "--q", "",
                     "--qq not a delimiter", "--q--"}),
         {"a@b.c", "", "", "", "--qq not a delimiter", "", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectMessage(ParseMimeMessage(c.message), c.want);
    }
}

// Neighbouring encoded words have to be joined as bytes before the charset is applied, since one
// character may begin in the first word and end in the second. The blank or fold between two such
// words disappears, but blanks next to ordinary text remain: "Re: ", two words and " end" give
// "Re: ab end".
TEST(ParseMimeMessageTest, HeaderValuesAreDecodedWhole) {
    struct Case {
        const char* name;
        std::string subjectLine;
        std::string want;
    };
    // Two literals are split on purpose. Written in one piece, the empty word would contain two
    // question marks and an equals sign in a row, which is a trigraph in older C++ standards. In
    // the last case a "b" directly after \xBD would be read as another hex digit of the escape.
    const std::vector<Case> cases = {
        {"a UTF-8 character split over two words",
         "Subject: =?utf-8?B?0JrQu9GO0Q==?=\r\n =?utf-8?B?h9C10LLQvtC5INC+0YLRh9GR0YI=?=",
         "Ключевой отчёт"},
        {"blanks between words and text kept", "Subject: Re: =?utf-8?Q?a?= =?utf-8?Q?b?= end",
         "Re: ab end"},
        {"tabs become blanks, ends trimmed", "Subject: \tone\ttwo  ", "one two"},
        {"an empty word stays as written",
         "Subject: =?utf-8?B?"
         "?= x",
         "=?utf-8?B?"
         "?= x"},
        {"invalid UTF-8 in a word becomes U+FFFD", "Subject: =?utf-8?Q?a=FFb?=",
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseMimeMessage(downloaded({"From: a@b.c", c.subjectLine, "", "x"})).subject,
                  c.want);
    }
}

TEST(ParseMimeMessageTest, LineEndsAndTheTerminator) {
    // Lone LF line ends are taken; the text ends at the "." line.
    const MimeMessage lf = ParseMimeMessage("From: a@b.c\nSubject: s\n\nline 1\n..x\n.\nafter\n");
    EXPECT_EQ(lf.subject, "s");
    // "..x" loses its stuffed dot, and "after" is missing because it follows the terminator.
    EXPECT_EQ(lf.text, "line 1\n.x\n");
    // A download cut short has no terminator: what arrived is shown.
    const MimeMessage cut = ParseMimeMessage("From: a@b.c\r\n\r\npartial line");
    // The last line arrived without a line end and is given one.
    EXPECT_EQ(cut.text, "partial line\n");
    // Empty input yields empty text, not a lone LF.
    EXPECT_EQ(ParseMimeMessage("").text, "");
}

// Nesting beyond the limit is not looked into; a message of many parts stops listing at
// the part limit.
TEST(ParseMimeMessageTest, HostileStructureStaysBounded) {
    // Builds 200 multiparts, each the content of the one before, and closes none of them.
    std::string deep = "From: a@b.c\r\n";
    const int levels = 200;
    for (int level = 0; level < levels; ++level) {
        deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(level) +
                "\r\n\r\n--b" + std::to_string(level) + "\r\n";
        // Level 2 gets a plain part of its own before the nesting goes on: "shallow" sits inside
        // three multiparts, b0 to b2, and the delimiter after it opens the part that holds level
        // 3.
        if (level == 2) {
            deep += "Content-Type: text/plain\r\n\r\nshallow\r\n--b2\r\n";
        }
    }
    deep += "Content-Type: text/plain\r\n\r\ndeepest\r\n.\r\n";
    // A later plain part replaces an earlier one, so "deepest" would show here if the parser went
    // down all 200 levels. Getting "shallow" means the limit allows at least three levels and
    // stops before the last.
    EXPECT_EQ(ParseMimeMessage(deep).text, "shallow");

    std::string many = "From: a@b.c\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n";
    // Goes 500 parts over the limit, so that the list has to be cut.
    for (std::size_t i = 0; i < kMimeMaxParts + 500; ++i) {
        many += "--m\r\nContent-Type: image/gif; name=f.gif\r\n\r\nR0lG\r\n";
    }
    many += "--m--\r\n.\r\n";
    const std::string attachments = ParseMimeMessage(many).attachments;
    // Each listed part adds " f.gif", 6 bytes with its blank. The exact product shows that the
    // enclosing multipart does not use up one of the allowed parts.
    EXPECT_EQ(attachments.size(), kMimeMaxParts * std::string_view(" f.gif").size());

    // A section number out of range is dropped instead of allocating for it.
    const MimeMessage sections =
        ParseMimeMessage(downloaded({"Content-Type: application/zip",
                                     "Content-Disposition: attachment; filename*99999=x; "
                                     "filename*0=ok.zip; filename*=\"",
                                     "", "x"}));
    // The name comes from section 0 alone: the "x" of section 99999 is not appended, and the empty
    // filename* with its unclosed quote does not displace it.
    EXPECT_EQ(sections.attachments, " ok.zip");
}

// Random mixtures of MIME pieces never crash or hang the parser (run under the sanitizers).
TEST(ParseMimeMessageTest, RandomPiecesNeverBreakIt) {
    // The pieces are mostly halves of something: openings without their ends, a cut percent
    // escape, a lone lead byte of a UTF-8 character, an unknown charset. Joined at random they
    // form structures that break off at awkward places.
    const std::vector<std::string_view> pieces = {"\r\n",
                                                  "\n",
                                                  "\r",
                                                  ".",
                                                  "..",
                                                  "--b",
                                                  "--b--",
                                                  "Content-Type: multipart/mixed; boundary=b",
                                                  "Content-Type: text/html; charset=koi8-r",
                                                  "Content-Transfer-Encoding: base64",
                                                  "Content-Transfer-Encoding: quoted-printable",
                                                  "Content-Disposition: attachment; filename*0*=",
                                                  "utf-8''%D0%",
                                                  "=?utf-8?B?",
                                                  "?=",
                                                  "=?x?Q?=",
                                                  "=",
                                                  "=4",
                                                  "name=\"",
                                                  "\\",
                                                  ";",
                                                  "*",
                                                  "<html>",
                                                  "\xff\xfe",
                                                  "\xd0",
                                                  "AAAA",
                                                  "Subject: ",
                                                  "\r\n\r\n",
                                                  " ",
                                                  "\t"};
    // The seed makes runs repeatable with one standard library. The distributions may map the same
    // numbers differently in another, so a failure is best reproduced from the text printed with
    // it.
    std::mt19937 random(20261213);
    // The range includes both ends, hence the - 1.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 120);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // The length is drawn once per round, from 0 to 120 pieces, so an empty message is
        // possible too.
        for (int i = length(random); i > 0; --i) {
            text += pieces[pick(random)];
        }
        const MimeMessage message = ParseMimeMessage(text);
        // One input byte can grow to three, as when an invalid byte becomes U+FFFD, which takes
        // three bytes in UTF-8. The 16 leaves room for small additions such as a final line end:
        // 10 bytes of input may give at most 46 bytes of text.
        EXPECT_LE(message.text.size(), text.size() * 3 + 16) << text;
    }
}

}  // namespace
}  // namespace kestrova
