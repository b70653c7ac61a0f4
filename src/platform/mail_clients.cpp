#include "platform/mail_clients.h"

#include "platform/thunderbird_store.h"

namespace kestrova {
namespace {

// A Windows client's store: its accounts live in the registry or in files of a Windows
// installation, which this system does not have.
class WindowsClientStore final : public MailClientStore {
  public:
    WindowsClientStore(std::string_view rootName, bool hasTimeouts)
        : m_rootName(rootName), m_hasTimeouts(hasTimeouts) {}

    std::string_view rootName() const override { return m_rootName; }
    bool hasTimeouts() const override { return m_hasTimeouts; }
    std::vector<TEmailAccount> listAccounts() override { return {}; }
    bool redirect(const TEmailAccount& /*account*/, const ClientServerValues& /*values*/,
                  std::string& error) override {
        error = std::string(m_rootName) + ": no accounts of this mail client on this system";
        return false;
    }

  private:
    std::string_view m_rootName;
    bool m_hasTimeouts;
};

}  // namespace

std::vector<std::unique_ptr<MailClientStore>> UserMailClientStores(
    const std::filesystem::path& home) {
    std::vector<std::unique_ptr<MailClientStore>> stores;
    stores.push_back(std::make_unique<WindowsClientStore>("Microsoft Outlook", true));
    stores.push_back(std::make_unique<WindowsClientStore>("The Bat!", false));
    stores.push_back(std::make_unique<ThunderbirdStore>(ThunderbirdStore::forHome(home)));
    return stores;
}

}  // namespace kestrova
