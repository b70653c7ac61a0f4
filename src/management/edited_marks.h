/*
 * Holds one flag per editable part of the management window, reached by field name or, through
 * operator[], by an EditedMark value. The operator returns a reference, so the same call can read,
 * set or clear a mark, while any() tells whether at least one is set.
 */
#pragma once

namespace kestrova {

// The edited marks of the management window: set by the user's edits, cleared by Save or
// Undo.
enum class EditedMark {
    Keys,
    Rules,
    Known,
    Block,
    MailOptions,
    ChallengeOptions,
    BackCopyDir,
    Candidates
};

struct EditedMarks {
    bool keys = false;
    bool rules = false;
    bool known = false;
    bool block = false;
    bool mailOptions = false;
    bool challengeOptions = false;
    bool backCopyDir = false;
    bool candidates = false;

    // A new mark needs a term here as well, or an edit of that kind alone would go unnoticed.
    bool any() const {
        return keys || rules || known || block || mailOptions || challengeOptions || backCopyDir ||
               candidates;
    }
    bool& operator[](EditedMark mark) {
        switch (mark) {
            case EditedMark::Keys:
                return keys;
            case EditedMark::Rules:
                return rules;
            case EditedMark::Known:
                return known;
            case EditedMark::Block:
                return block;
            case EditedMark::MailOptions:
                return mailOptions;
            case EditedMark::ChallengeOptions:
                return challengeOptions;
            case EditedMark::BackCopyDir:
                return backCopyDir;
            // Leaves the switch so that the function ends in a return on every path.
            case EditedMark::Candidates:
                break;
        }
        return candidates;
    }
};

}  // namespace kestrova
