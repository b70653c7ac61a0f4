#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace kestrova {

// A text held by all its copies at once and never changed in place: assigning gives
// this holder another text and leaves the others theirs. A header read from the server
// is kept so by the check's work list and by the header cache, in memory once.
class SharedText {
  public:
    SharedText() = default;
    // Implicit: a SharedText stands where a string stood.
    SharedText(std::string text)
        : m_text(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}

    const std::string& str() const { return m_text ? *m_text : emptyText(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }

    bool empty() const { return m_text == nullptr; }
    std::size_t size() const { return str().size(); }
    // Where the text lies: the same for every holder of one text.
    const char* data() const { return str().data(); }

    friend bool operator==(const SharedText& left, const SharedText& right) {
        return left.str() == right.str();
    }
    friend bool operator==(const SharedText& left, std::string_view right) {
        return left.str() == right;
    }
    friend bool operator==(const SharedText& left, const std::string& right) {
        return left.str() == right;
    }
    friend bool operator==(const SharedText& left, const char* right) {
        return left.str() == right;
    }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& text) {
        return out << text.str();
    }

  private:
    static const std::string& emptyText() {
        static const std::string empty;
        return empty;
    }

    std::shared_ptr<const std::string> m_text;
};

}  // namespace kestrova
