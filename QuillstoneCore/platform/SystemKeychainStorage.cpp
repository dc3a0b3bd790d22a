/*
 * Keeps secrets in the Secret Service through libsecret's blocking calls. Each operation builds a
 * Call, which connects to the service and prepares the attributes that identify the item, and
 * frees everything when it goes out of scope. lookup separates three outcomes, found, absent and
 * unavailable, so that a locked or unreachable keychain is not mistaken for an empty one. Writing
 * and deleting return without effect when the store is read-only or the service is not ready.
 */
#include "platform/SystemKeychainStorage.h"

#include "platform/AppIdentity.h"

#include <libsecret/secret.h>

namespace quillstone {

namespace {

// Lookup, store and clear must share this schema: with SECRET_SCHEMA_NONE its name is matched
// along with the attributes, so changing the name would hide items stored earlier.
const SecretSchema* vaultSchema()
{
    // Static because callers keep using the returned pointer; the null name ends the attribute
    // list.
    static const SecretSchema schema = {
        AppIdentity::secretSchemaName,
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Owns the GLib objects of one call.
struct Call {
    // Each pointer may stay null when the set-up fails, so the destructor tests them one by one.
    SecretService* service = nullptr;
    GHashTable* attributes = nullptr;
    GError* error = nullptr;

    Call(const std::string& serviceName, const std::string& account)
    {
        // Opening the session here prepares the transfer of secrets; a failure lands in `error`
        // and makes ready() false.
        service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        attributes = secret_attributes_build(vaultSchema(), "service", serviceName.c_str(), "account",
                                             account.c_str(), nullptr);
    }
    ~Call()
    {
        if (error) g_error_free(error);
        if (attributes) g_hash_table_unref(attributes);
        if (service) g_object_unref(service);
    }
    // Must be checked before `error` is passed to another call, since GLib expects an empty error
    // on entry.
    bool ready() const { return service != nullptr && attributes != nullptr && error == nullptr; }
    // A copy would release the same objects twice.
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
};

} // namespace

SystemKeychainStorage::SystemKeychainStorage(std::string service, bool readOnly)
    : service_(std::move(service)), readOnly_(readOnly)
{
}

KeychainLookup SystemKeychainStorage::lookup(const std::string& account) const
{
    Call call(service_, account);
    if (!call.ready()) return KeychainLookup::unavailable();

    // The read-only store never unlocks (which could prompt); a locked item
    // then counts as unavailable, never as absent.
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_LOAD_SECRETS |
                                                      (readOnly_ ? SECRET_SEARCH_NONE : SECRET_SEARCH_UNLOCK));
    // Without SECRET_SEARCH_ALL only the first match is returned, which is why a single item is
    // read below.
    GList* items = secret_service_search_sync(call.service, vaultSchema(), call.attributes, flags, nullptr, &call.error);
    if (call.error) {
        g_list_free_full(items, g_object_unref);
        return KeychainLookup::unavailable();
    }
    // Only a search that succeeded and matched nothing counts as absent.
    if (!items) return KeychainLookup::absent();

    // The starting value stands if the item is still locked or its secret cannot be had: it
    // exists, but cannot be read now.
    KeychainLookup result = KeychainLookup::unavailable();
    auto* item = SECRET_ITEM(items->data);
    if (!secret_item_get_locked(item)) {
        SecretValue* value = secret_item_get_secret(item);
        if (value) {
            gsize length = 0;
            // The bytes belong to `value`, so they are copied before the unref. The explicit
            // length keeps any zero bytes inside the secret.
            const gchar* bytes = secret_value_get(value, &length);
            result = KeychainLookup::found(std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes),
                                                                     reinterpret_cast<const std::uint8_t*>(bytes) + length));
            secret_value_unref(value);
        }
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

void SystemKeychainStorage::setData(const std::vector<std::uint8_t>& data, const std::string& account)
{
    if (readOnly_) return;
    Call call(service_, account);
    if (!call.ready()) return;
    // The size is passed explicitly because the data is binary; a negative length would make
    // libsecret look for a terminating null.
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                          static_cast<gssize>(data.size()), "application/octet-stream");
    // Creating with replacement swaps the item in one step: the old value is
    // gone only once the new one is stored.
    secret_service_store_sync(call.service, vaultSchema(), call.attributes, SECRET_COLLECTION_DEFAULT,
                              "Quillstone vault master secret", value, nullptr, &call.error);
    secret_value_unref(value);
}

void SystemKeychainStorage::deleteItem(const std::string& account)
{
    if (readOnly_) return;
    Call call(service_, account);
    if (!call.ready()) return;
    // Clears the items that match both service and account, so other accounts of the same service
    // stay.
    secret_service_clear_sync(call.service, vaultSchema(), call.attributes, nullptr, &call.error);
}

} // namespace quillstone
