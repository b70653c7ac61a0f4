/*
 * Builds the closing text of an import from its two counters, accepted and rejected addresses,
 * each on a line after the finished message.
 */
#include "maintenance/import_table.h"

#include <string>

namespace kestrova {

std::string ImportResultText(int good, int rejected) {
    std::string text(texts::msg::kImportFinished);
    text += texts::msg::kImportLineBreak;
    text += texts::msg::kImportGoodAddresses;
    text += std::to_string(good);
    text += texts::msg::kImportLineBreak;
    text += texts::msg::kImportAddressesWithoutEmail;
    text += std::to_string(rejected);
    return text;
}

}  // namespace kestrova
