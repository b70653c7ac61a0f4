#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/day_number.h"

namespace kestrova {

class DataDirectory;

// A kept message that an incoming log line speaks of.
struct RelatedMessage {
    bool fromQuarantine = false;  // stored in quarantine/, otherwise in trash/
    std::string fileName;         // without the directory
    std::string from;
    std::string to;
    std::string subject;
    DayNumber date = 0;  // trash: the date in the file name; quarantine: the quarantine date
};

// The quarantine side of the lookup: the records whose sender contains `address`.
using QuarantineSenderLookup = std::function<std::vector<RelatedMessage>(std::string_view address)>;

// The kept messages an incoming log line speaks of: for a line reporting a deletion,
// the trash entries whose From: contains the line's first address; for a line
// reporting a message put into the quarantine, what `quarantine` finds for it (nothing
// when it is empty). Nothing for a blank line, a line without an address or any other
// line. Errors end the listing silently with what was found so far.
std::vector<RelatedMessage> FindRelatedMessages(std::string_view logText, const DataDirectory& dir,
                                                const QuarantineSenderLookup& quarantine);

}  // namespace kestrova
