#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

#include "headers/header_field.h"

namespace kestrova {

struct MailCheck;
class ReportDownloads;

// Walks ahead of the searches for answers and delivery errors: the headers of the
// messages after the one being searched are made into tables before their turn, and the
// reports among them whose download is certain are requested through `downloads` (on a
// server that allows pipelining; otherwise nothing is done ahead). It waits at a report
// whose download is decided only at its turn, so that the server gets the requests in
// the order of the work list, as one at a time.
class ReportLookAhead {
  public:
    ReportLookAhead(MailCheck& check, ReportDownloads& downloads);

    // Goes ahead as far as it may, the first `searched` messages of the work list being
    // through their searches.
    void advance(std::size_t searched);
    // The table of the header of the message at `position`: made ahead, or now.
    HeaderFields header(std::size_t position);

  private:
    MailCheck& m_check;
    ReportDownloads& m_downloads;
    std::size_t m_next = 0;                  // the first message not looked at yet
    std::optional<std::size_t> m_waitingAt;  // a report decided only at its turn, by position
    std::deque<std::pair<std::size_t, HeaderFields>> m_tables;  // by position, ascending
};

}  // namespace kestrova
