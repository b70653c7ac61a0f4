#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// One row of a review page: a doubtful message as the user sees and marks it.
struct ReviewRow {
    std::string IdField;  // the message number at the server, as text
    std::string FromField;
    std::string ToField;
    std::string SubjectField;
    bool SpamFlag = true;
    bool AddedToKnown = false;
    double MsgSize = 0;      // kilobytes, rounded to the nearest whole number
    std::string SpoiledKey;  // second page: the key or rule text
    int SpoiledType = 0;     // second page: 0 key, 1 rule, 2 from quarantine, 3 big
    bool StoreFlag = false;
};

enum class ReviewAnswer { None = 0, Process = 1, SkipAll = 2 };

// What a finished quick-view download gives the window.
struct QuickViewResult {
    // The message text as downloaded (lines with CR LF, ending "." CR LF), to be shown by
    // the internal viewer; empty when nothing is to be shown there.
    std::string messageText;
    // The message was handed to the desktop's program (external viewer): the review
    // window minimises.
    bool openedExternally = false;
};

// Shared by the session thread that waits for a review and the window that shows it.
//
// The session fills the rows and the account name before it asks for the window; from
// then until the window has answered it owns the rows: it writes its marks back into
// them, then sets `mayClose`, then `answer` (the session reads them in the other order). The
// session polls `answer`, `mayClose` and the quick-view request; the window polls the quick-view
// progress and takes the result once the request has returned to 0.
struct ReviewExchange {
    std::string accountName;
    int bigMessageSizeKb = 1024;  // size cells above it are bold
    std::vector<ReviewRow> possibleSpam;
    std::vector<ReviewRow> secondPage;

    std::atomic<ReviewAnswer> answer{ReviewAnswer::None};
    std::atomic<bool> mayClose{true};
    // The program is stopping: the window closes without an answer.
    std::atomic<bool> abandoned{false};

    // -1 while nothing is requested, a message number while the window waits for its
    // download, 0 once the download has finished (successfully or not).
    std::atomic<int> quickViewRequest{-1};
    std::atomic<int> quickViewSizeKb{0};
    std::atomic<int> quickViewPercent{0};  // 0..100 while downloading

    void setQuickViewResult(QuickViewResult result) {
        std::lock_guard lock(m_resultMutex);
        m_result = std::move(result);
    }
    // The result of the last download, once (empty afterwards).
    std::optional<QuickViewResult> takeQuickViewResult() {
        std::lock_guard lock(m_resultMutex);
        std::optional<QuickViewResult> result = std::move(m_result);
        m_result.reset();
        return result;
    }

  private:
    std::mutex m_resultMutex;
    std::optional<QuickViewResult> m_result;
};

}  // namespace kestrova
