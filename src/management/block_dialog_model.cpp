/*
 * Turns one block-list row into editable fields and writes the result back. The constructor either
 * sets the defaults of a new row or copies the table's current row, and that copy stays as the
 * reference that accept() compares with and hands to putDialogRow. The table is not touched before
 * accept(), so abandoning the dialog needs no undo. opened() has to be checked first, since edit
 * mode without a current row leaves the fields empty.
 */
#include "management/block_dialog_model.h"

#include "core/texts.h"
#include "lists/block_list.h"
#include "platform/user_interface.h"

namespace kestrova {

BlockDialogModel::BlockDialogModel(DialogContext& context, DialogMode mode)
    : m_context(context), m_mode(mode) {
    if (mode == DialogMode::Create) {
        m_created = context.today;
        m_removal = context.today + kDefaultKeepDays;
        return;
    }
    const ABlockList* row = context.blockTable.currentRecord();
    if (!row) {
        m_opened = false;
        return;
    }
    m_rowIndex = context.blockTable.currentRow();
    m_original = *row;
    m_address = row->AddressField;
    m_comment = row->CommentField;
    m_created = row->CreatedDateField;
    m_removal = row->WillBeDeleteDateField;
}

std::string_view BlockDialogModel::title() const {
    return m_mode == DialogMode::Create ? texts::caption::kCreateBlockRecordDialog
                                        : texts::caption::kEditBlockRecordDialog;
}

BlockDialogModel::Field BlockDialogModel::accept() {
    m_address = trimmedText(m_address);
    m_comment = trimmedText(m_comment);
    if (m_address.empty()) {
        m_context.ui.showError(std::string(texts::msg::kEnterAddress));
        return Field::Address;
    }
    // The fields are trimmed by now, so a stored text with outer blanks counts as changed.
    if (m_mode == DialogMode::Edit && m_address == m_original.AddressField &&
        m_comment == m_original.CommentField && m_removal == m_original.WillBeDeleteDateField) {
        return Field::None;
    }
    // The creation date comes from the constructor, so an edit keeps the one the row had.
    ABlockList row;
    row.AddressField = m_address;
    row.CommentField = m_comment;
    row.CreatedDateField = m_created;
    row.WillBeDeleteDateField = m_removal;
    {
        const auto lock = m_context.blockList.lock();
        putDialogRow(m_context.blockTable, m_mode == DialogMode::Edit ? m_rowIndex : std::nullopt,
                     m_original, std::move(row));
    }
    m_context.markEdited(EditedMark::Block);
    return Field::None;
}

}  // namespace kestrova
