/*
 * Finds the kept messages a log line refers to, using the line's first address as the search key
 * and its wording to choose the place. Trash entries are listed and filtered here, while the
 * quarantine search is left to the callback.
 */
#include "lists/log_related_messages.h"

#include <algorithm>
#include <exception>

#include "core/texts.h"
#include "headers/email_address.h"
#include "lists/block_list_text.h"
#include "lists/trash.h"

namespace kestrova {

namespace {

template <typename Phrases>
bool containsAny(std::string_view text, const Phrases& phrases) {
    return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view phrase) {
        return text.find(phrase) != std::string_view::npos;
    });
}

}  // namespace

std::vector<RelatedMessage> FindRelatedMessages(std::string_view logText, const DataDirectory& dir,
                                                const QuarantineSenderLookup& quarantine) {
    std::vector<RelatedMessage> related;
    if (detail::trimBlanks(logText).empty()) {
        return related;
    }
    try {
        const std::string address = ExtractEmailAddress(logText);
        if (address.empty()) {
            return related;
        }
        // The trash wording is tested first, so a line holding phrases of both kinds is looked up
        // in the trash only.
        if (containsAny(logText, texts::log::kRelatedTrashPhrases)) {
            for (const TrashEntry& entry : ListTrashEntries(dir)) {
                // Compared byte for byte, so letter case must agree.
                if (entry.FromField.find(address) != std::string::npos) {
                    related.push_back({false, entry.FileName, entry.FromField, entry.ToField,
                                       entry.SubjectField, entry.DateField});
                }
            }
        } else if (containsAny(logText, texts::log::kRelatedQuarantinePhrases) && quarantine) {
            for (RelatedMessage& message : quarantine(address)) {
                // Set here so that the flag is right whatever the callback left in it.
                message.fromQuarantine = true;
                related.push_back(std::move(message));
            }
        }
    } catch (const std::exception&) {
        // The listing is a convenience: what was found so far is shown.
    }
    return related;
}

}  // namespace kestrova
