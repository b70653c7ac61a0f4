/*
 * Copies the rows or calls the listeners under the view's recursive mutex, which a thread already
 * holding it may re-enter.
 */
#include "pop3/quarantine_view.h"

#include <utility>

namespace kestrova {

std::vector<QuarantineViewRow> QuarantineView::snapshot() const {
    const auto guard = lock();
    return m_rows;
}

void QuarantineView::notify(const QuarantineViewChange& change) const {
    const auto guard = lock();
    m_listeners.notify(change);
}

}  // namespace kestrova
