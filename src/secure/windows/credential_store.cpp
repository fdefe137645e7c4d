// The Windows Credential Manager: one generic credential per entry, persisted for the
// enterprise, its blob the value's UTF-8 bytes.

#include <memory>
#include <optional>
#include <string>

// The credential header needs the Windows types declared first.
// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include "core/handle.hpp"
#include "core/utf8.hpp"
#include "secure/store.hpp"

namespace parvel::secure {

namespace {

using CredentialPtr = core::Handle<CREDENTIALW*, ::CredFree>;

std::wstring or_empty(const wchar_t* text) {
    return text != nullptr ? std::wstring(text) : std::wstring();
}

// The credential with the target name, its blob wiped when it is freed.
class Found {
public:
    explicit Found(CREDENTIALW* c) : credential_(c) {}
    Found(const Found&) = delete;
    Found& operator=(const Found&) = delete;
    Found(Found&&) = default;
    Found& operator=(Found&&) = default;
    ~Found() {
        if (credential_ && credential_->CredentialBlob != nullptr) {
            wipe({credential_->CredentialBlob, credential_->CredentialBlobSize});
        }
    }
    const CREDENTIALW& operator*() const { return *credential_; }
    const CREDENTIALW* operator->() const { return credential_.get(); }

private:
    CredentialPtr credential_;
};

// The credential, nothing when there is none, or the failure's code.
std::expected<std::optional<Found>, DWORD> read_credential(const std::wstring& target) {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_FOUND) {
            return std::nullopt;
        }
        return std::unexpected(code);
    }
    return std::optional<Found>(Found(credential));
}

class CredentialManagerStore final : public CredentialStore {
public:
    std::expected<std::optional<SecretBytes>, StoreError> read(const Entry& entry) override {
        auto found = read_credential(utf8::to_wide(entry.target));
        if (!found) {
            return std::unexpected(windows_failure(found.error()));
        }
        if (!*found) {
            return std::nullopt;
        }
        const CREDENTIALW& c = ***found;
        if (c.CredentialBlob == nullptr || c.CredentialBlobSize == 0) {
            return SecretBytes();
        }
        return SecretBytes({c.CredentialBlob, c.CredentialBlobSize});
    }

    std::expected<void, StoreError> write(const Entry& entry,
                                          std::span<const std::uint8_t> value) override {
        std::wstring target = utf8::to_wide(entry.target);
        // An existing credential hands over its user name, alias and comment; when the read
        // fails for any reason the new credential gets the key and empty strings.
        std::wstring user = utf8::to_wide(entry.user);
        std::wstring alias;
        std::wstring comment;
        if (auto found = read_credential(target); found && *found) {
            const CREDENTIALW& existing = ***found;
            user = or_empty(existing.UserName);
            alias = or_empty(existing.TargetAlias);
            comment = or_empty(existing.Comment);
        }
        SecretBytes blob(value);
        CREDENTIALW credential{};
        credential.Flags = 0;
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target.data();
        credential.Comment = comment.data();
        credential.CredentialBlobSize = static_cast<DWORD>(blob.data().size());
        credential.CredentialBlob = blob.data().data();
        credential.Persist = CRED_PERSIST_ENTERPRISE;
        credential.AttributeCount = 0;
        credential.Attributes = nullptr;
        credential.TargetAlias = alias.data();
        credential.UserName = user.data();
        const BOOL written = CredWriteW(&credential, 0);
        const DWORD code = written ? ERROR_SUCCESS : GetLastError();
        wipe(blob.data()); // at once, not only when `blob` goes
        if (!written) {
            return std::unexpected(windows_failure(code));
        }
        return {};
    }

    std::expected<void, StoreError> remove(const Entry& entry) override {
        const std::wstring target = utf8::to_wide(entry.target);
        if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
            const DWORD code = GetLastError();
            if (code != ERROR_NOT_FOUND) {
                return std::unexpected(windows_failure(code));
            }
        }
        return {};
    }
};

} // namespace

std::shared_ptr<CredentialStore> system_store() {
    return std::make_shared<CredentialManagerStore>();
}

} // namespace parvel::secure
