/*
 * Keeps account passwords in the Secret Service through libsecret's synchronous calls. An account
 * is first turned into a PasswordKey, and saving, looking up and clearing each turn that key into
 * the same attribute table, so an item is found again only while all four attributes are
 * unchanged. One flag is shared by the three calls: the first error from the service sets it, and
 * from then on they return before contacting the service.
 */
#include "mail/passwordstore.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "mail/prefs_account.h"

#include <libsecret/secret.h>

#include <cstring>
#include <string>

namespace {

// Items are matched by these attribute names and, with SECRET_SCHEMA_NONE, by the schema name too,
// so renaming any of them would leave already saved passwords unfound. The null name ends the
// attribute list.
const SecretSchema password_schema = {
	"org.mirelant.Password",
	SECRET_SCHEMA_NONE,
	{
		{"account_id", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
		{"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING},
		{"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
		{"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
		{nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
	},
	0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Set by mark_unavailable and not reset here, so one failure lasts for the rest of the run.
bool unavailable = false;

// These words are stored as the "protocol" attribute of saved items; changing one makes the items
// saved under it unreachable.
const char *protocol_name(int protocol)
{
	switch (protocol) {
	case A_POP3: return "pop3";
	case A_APOP: return "apop";
	case A_IMAP4: return "imap4";
	case A_NNTP: return "nntp";
	case A_LOCAL: return "local";
	default: return "unknown";
	}
}

// The item's attributes; the table holds copies of the values.
GHashTable *attributes_of(const PasswordKey &key)
{
	// The keys are string literals, so only the values get a free function.
	GHashTable *attrs = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
	// libsecret takes attribute values as text, even those the schema declares as integers;
	// account 3 is passed as "3".
	g_hash_table_insert(attrs, (gpointer) "account_id", g_strdup_printf("%d", key.account_id));
	g_hash_table_insert(attrs, (gpointer) "protocol", g_strdup(key.protocol.c_str()));
	g_hash_table_insert(attrs, (gpointer) "server", g_strdup(key.server.c_str()));
	g_hash_table_insert(attrs, (gpointer) "user", g_strdup(key.user.c_str()));
	return attrs;
}

// Any error counts, whatever its kind. The caller still owns error and clears it afterwards.
void mark_unavailable(GError *error)
{
	if (!unavailable) {
		// The error text names no secret; it tells why the service failed.
		log_warning(_("The Secret Service is not available (%s): passwords are kept for "
			      "this session only.\n"),
			    error && error->message ? error->message : "?");
	}
	unavailable = true;
}

}  // namespace

// The string still belongs to the account and must not be freed by the caller.
const char *password_store_server(const PrefsAccount *ac)
{
	if (!ac)
		return nullptr;
	switch (ac->protocol) {
	case A_NNTP: return ac->nntp_server;
	case A_LOCAL: return ac->smtp_server;
	default: return ac->receive_server;
	}
}

// A null account gives the default key: id 0 and empty strings. Null account fields become ""
// because a std::string cannot be built from a null pointer.
PasswordKey password_store_key(const PrefsAccount *ac)
{
	PasswordKey key;
	if (!ac)
		return key;
	key.account_id = ac->account_id;
	key.protocol = protocol_name(ac->protocol);
	const char *server = password_store_server(ac);
	key.server = server ? server : "";
	key.user = ac->user_id ? ac->user_id : "";
	return key;
}

// Does not contact the service, so it is also TRUE before the first call has been made.
gboolean password_store_available(void)
{
	return !unavailable;
}

int password_store_save(const PasswordKey &key, const char *password)
{
	return_val_if_fail(password != NULL, -1);
	if (unavailable)
		return -1;

	GHashTable *attrs = attributes_of(key);
	// The label is only what a keyring manager displays; lookups go by the attributes.
	std::string label = "Mirelant: " + key.user + " on " + key.server;
	GError *error = nullptr;
	gboolean ok = secret_password_storev_sync(&password_schema, attrs, SECRET_COLLECTION_DEFAULT,
						  label.c_str(), password, nullptr, &error);
	g_hash_table_unref(attrs);
	if (!ok) {
		mark_unavailable(error);
		g_clear_error(&error);
		return -1;
	}
	return 0;
}

char *password_store_lookup(const PasswordKey &key, gboolean *available)
{
	// Starts as FALSE and turns TRUE only after a call without error. NULL with TRUE therefore
	// means no password is saved, NULL with FALSE that the service failed.
	if (available)
		*available = FALSE;
	if (unavailable)
		return nullptr;

	GHashTable *attrs = attributes_of(key);
	GError *error = nullptr;
	// NULL comes back both for no match and for a failure, so error has to be tested before found.
	gchar *found = secret_password_lookupv_sync(&password_schema, attrs, nullptr, &error);
	g_hash_table_unref(attrs);
	if (error) {
		mark_unavailable(error);
		g_clear_error(&error);
		return nullptr;
	}
	if (available)
		*available = TRUE;
	if (!found)
		return nullptr;
	// libsecret's string needs its own free function, so the caller gets a GLib copy that
	// password_store_free can release.
	char *copy = g_strdup(found);
	secret_password_free(found);
	return copy;
}

int password_store_clear(const PasswordKey &key)
{
	if (unavailable)
		return -1;

	GHashTable *attrs = attributes_of(key);
	GError *error = nullptr;
	// The return value is ignored because it is also FALSE when nothing matched; only error marks
	// a failure.
	secret_password_clearv_sync(&password_schema, attrs, nullptr, &error);
	g_hash_table_unref(attrs);
	if (error) {
		mark_unavailable(error);
		g_clear_error(&error);
		return -1;
	}
	return 0;
}

void password_store_free(char *password)
{
	if (!password)
		return;
	// Writing through a volatile pointer keeps the compiler from dropping the stores as useless
	// just before the free.
	volatile char *p = password;
	while (*p)
		*p++ = '\0';
	g_free(password);
}
