#pragma once

#include <string_view>

namespace kestrova::texts {
namespace msg {}
namespace caption {}
namespace progress {}
namespace log {}
namespace names {}
namespace stored {}
}  // namespace kestrova::texts
