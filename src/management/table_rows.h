#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/day_number.h"

namespace kestrova {

// A row of the keys page. Dates hold whole days.
struct KeyRow {
    std::string PostBoxName;  // first 9 characters
    std::string Description;  // first 50 characters
    std::int32_t PostBoxType = 0;
    std::string TypeIndicator;  // "Permanent" / "Temporary"
    std::int32_t State = 1;
    DayNumber DateCreation = 0;
    std::optional<DayNumber> DateActivation;  // only when State is not 0
    std::optional<std::int32_t> LifeTime;     // only for temporary keys
    std::optional<DayNumber> DateExpiration;  // DateActivation + LifeTime, temporary keys
    bool SpoiledFlag = false;

    bool operator==(const KeyRow&) const = default;
};

// A row of the known-addressees page.
struct FriendRow {
    std::string FriendName;
    std::string FriendEMail;
    std::string HisKeyType;
    std::string WherePutHisKey;
    std::string HisKeyForMe;
    std::string MyKeyForHim;
    std::string FriendComment;
    std::string MyKeyForHimDefault;      // first 9 characters of MyKeyForHim
    std::int32_t MyKeyForHimState = -2;  // state of that key in the keys table; -2 none

    bool operator==(const FriendRow&) const = default;
};

// A row of the "Welcome" rules page.
struct WelcomeRuleRow {
    std::string RuleName;      // first 30 characters
    std::string SearchString;  // type character + signal string, first 50 characters
    std::string SearchStringWithoutType;
    std::int32_t WhereSearch = 0;
    std::string WhereSearchIndicator;  // "From", "Subject", "All mail headers ", "To"
    std::int32_t State = 1;
    std::string RuleStateIndicator;
    std::int32_t CaseSensivity = 1;
    bool SpoiledFlag = false;

    bool operator==(const WelcomeRuleRow&) const = default;
};

}  // namespace kestrova
