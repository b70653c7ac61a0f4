#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "management/list_dialog_model.h"

namespace kestrova {

// The block-record dialog: one row of the block-list table, created or edited. Unlike
// PutBlockRecord it does not look for other rows with the same address.
class BlockDialogModel {
  public:
    static constexpr std::size_t kAddressLength = 100;
    static constexpr std::size_t kCommentLength = 100;
    // Days from today to the removal date of a new record.
    static constexpr int kDefaultKeepDays = 3650;

    enum class Field { None, Address };

    BlockDialogModel(DialogContext& context, DialogMode mode);

    bool opened() const { return m_opened; }
    DialogMode mode() const { return m_mode; }
    std::string_view title() const;

    std::string& address() { return m_address; }
    std::string& comment() { return m_comment; }
    DayNumber created() const { return m_created; }
    // "It will be deleted": a whole day.
    DayNumber removalDate() const { return m_removal; }
    void setRemovalDate(DayNumber day) { m_removal = day; }

    // OK: address and comment trimmed (and shown so); an empty address is refused;
    // then the row is written under the block list's lock. Edit mode writes nothing and
    // sets no mark when the address, the comment and the removal date are unchanged.
    Field accept();

  private:
    DialogContext& m_context;
    DialogMode m_mode;
    bool m_opened = true;
    std::optional<std::size_t> m_rowIndex;
    ABlockList m_original;
    std::string m_address;
    std::string m_comment;
    DayNumber m_created = 0;
    DayNumber m_removal = 0;
};

}  // namespace kestrova
