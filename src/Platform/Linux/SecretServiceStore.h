#pragma once
#include "Platform/SecretStore.h"

// The desktop's Secret Service (gnome-keyring, KeePassXC, KWallet's bridge) over the D-Bus session
// bus, through libsecret's synchronous calls.
//
// An item carries the attributes "service" and "account" and nothing else, so
// `secret-tool lookup service <service> account <account>` finds it; its label is
// "VorntSaffel: <account>", its content type "text/plain". New items go into the default
// collection.
//
// Without interaction nothing is ever unlocked and no prompt is shown: a locked item or a locked
// default collection gives interactionNotAllowed. With interaction the service may show its
// unlock prompt, and the call waits for the user.
//
// Every call makes its own proxy of the service, so calls from several threads at once share
// nothing but the bus connection. With no session bus, or nobody providing the service on
// it, calls fail at once.
class SecretServiceStore final : public SecretStore {
public:
    Status update(
        const QString& service, const QString& account, const QByteArray& value, bool allowUserInteraction) override;
    Status add(
        const QString& service, const QString& account, const QByteArray& value, bool allowUserInteraction) override;
    CopyResult copy(const QString& service, const QString& account, bool allowUserInteraction) override;
    Status remove(const QString& service, const QString& account, bool allowUserInteraction) override;
};
