#include "pop3/report_look_ahead.h"

#include <algorithm>

#include "pop3/delivery_error_analysis.h"
#include "pop3/mail_check.h"
#include "pop3/report_downloads.h"
#include "pop3/work_marks.h"

namespace kestrova {

namespace {

// How far ahead headers are made into tables at most: reports are rare among the
// messages, and the tables waiting for their turn stay small (under a megabyte).
constexpr std::size_t kMostMessagesAhead = 1024;

}  // namespace

ReportLookAhead::ReportLookAhead(MailCheck& check, ReportDownloads& downloads)
    : m_check(check), m_downloads(downloads) {}

void ReportLookAhead::advance(std::size_t searched) {
    if (m_waitingAt && searched <= *m_waitingAt) {
        return;  // its own request, if any, must go before those of the messages after it
    }
    m_waitingAt.reset();
    m_next = std::max(m_next, searched);
    const std::vector<AWorkMsg>& work = m_check.state.WorkList;
    while (m_downloads.roomAhead() && m_next < work.size() &&
           m_next - searched < kMostMessagesAhead) {
        const std::size_t at = m_next++;
        const AWorkMsg& message = work[at];
        if (!isUndecided(message)) {
            continue;  // skipped at its turn as well
        }
        const HeaderFields& table = m_tables.emplace_back(at, HeaderFields(message.Header)).second;
        switch (ForecastReportDownload(message, table)) {
            case ReportForecast::Nothing:
                break;
            case ReportForecast::Download:
                m_downloads.sendAhead(message);
                break;
            case ReportForecast::NotKnown:
                m_waitingAt = at;
                return;
        }
    }
}

HeaderFields ReportLookAhead::header(std::size_t position) {
    while (!m_tables.empty() && m_tables.front().first < position) {
        m_tables.pop_front();
    }
    if (!m_tables.empty() && m_tables.front().first == position) {
        HeaderFields table = std::move(m_tables.front().second);
        m_tables.pop_front();
        return table;
    }
    return HeaderFields(m_check.state.WorkList[position].Header);
}

}  // namespace kestrova
