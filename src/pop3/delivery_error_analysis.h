#pragma once

#include "headers/header_field.h"
#include "pop3/pop3_connection_state.h"

namespace kestrova {

struct MailCheck;
class ReportDownloads;

// Recognises a delivery error about a challenge or one of the user's own messages and
// decides the message accordingly; any other message stays undecided. `header` is the
// table of message.Header. True when message.Header was replaced by the whole report,
// downloaded to be judged (through `downloads`, where it may have been requested ahead):
// `header` then no longer describes it.
bool AnalyzeDeliveryError(MailCheck& check, AWorkMsg& message, const HeaderFields& header,
                          ReportDownloads& downloads);

// Whether AnalyzeDeliveryError will download the report of an undecided message, as
// known from its own header before its turn (the searches of the messages before it
// cannot change it).
enum class ReportForecast {
    Nothing,   // it is no report
    Download,  // nothing but the download can decide it
    NotKnown,  // its X-Failed-Recipients decides at its turn
};
ReportForecast ForecastReportDownload(const AWorkMsg& message, const HeaderFields& header);

}  // namespace kestrova
