/*
 * Builds the address page as a single line whose line feed lets HttpReplyParser accept it as
 * complete.
 */
#include "webdial/uploadpage.h"

#include "platform/latin1.h"
#include "platform/localidentity.h"
#include "settings/settings.h"
#include "talk/party.h"

QByteArray AddressPageContent(const Settings& settings, const LocalIdentity& identity) {
    return EffectiveLocalName(nullptr, settings, identity) + '@' +
           TextToBytes(identity.dottedAddress) + "\r\n";
}
