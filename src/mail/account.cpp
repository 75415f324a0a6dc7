/*
 * Keeps the account list in memory and in step with two stores: the account file for settings and
 * the Secret Service for passwords. Loading at start-up builds the list, then fetches each
 * password or moves it out of the file, and the synced map remembers what the store then holds.
 * Saving compares each account with that map, so only changed passwords reach the store, and
 * afterwards writes the file. The find functions scan the list in order and return the first
 * match. Destroying an account clears its stored password through the same map and, if needed,
 * picks a new current account.
 */
#include "mail/account.h"

#include "base/defs.h"
#include "base/log.h"
#include "base/prefs.h"
#include "base/utils.h"
#include "mail/folder.h"
#include "mail/passwordstore.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

GList *account_list = nullptr;
PrefsAccount *cur_account = nullptr;

namespace {

// Both pointers start out NULL, so each call through them is guarded by a test.
AccountHooks hooks = {};

// Destroyed accounts stay allocated for the run: folders and compose
// windows may still point at them (a container never destroyed, so that
// they stay reachable to the end).
std::vector<PrefsAccount *> &retired_accounts = *new std::vector<PrefsAccount *>;

// What the Secret Service holds for an account as far as this run knows:
// the key its item was saved under and a digest of the password ("" for
// none). Saving skips accounts whose password did not change.
struct Synced {
	// Kept beside the digest because an edited account can yield a new key, and the old item can
	// then only be found under this one.
	PasswordKey key;
	std::string digest;
};
std::map<const PrefsAccount *, Synced> synced;

// NULL and "" both give "", which no real password can produce since a SHA-256 hex sum has 64
// characters. An empty digest therefore means that no password is stored.
std::string digest_of(const char *password)
{
	if (!password || !*password)
		return "";
	gchar *sum = g_compute_checksum_for_string(G_CHECKSUM_SHA256, password, -1);
	std::string out = sum;
	g_free(sum);
	return out;
}

// Brings the account's Secret Service item in line with ac->password.
void sync_password(PrefsAccount *ac)
{
	// Without the store the map stays as it is, so a later save compares again and can catch up.
	if (!password_store_available())
		return;
	PasswordKey key = password_store_key(ac);
	std::string digest = digest_of(ac->password);
	auto it = synced.find(ac);
	// Both must match: the same password under a changed key still has to be saved again.
	if (it != synced.end() && it->second.key == key && it->second.digest == digest)
		return;

	if (!digest.empty()) {
		// The new item is saved before the old one is cleared, so a failed save leaves the old
		// item in place. Returning early also leaves the map unchanged, which makes the next save
		// try again.
		if (password_store_save(key, ac->password) < 0)
			return;
		if (it != synced.end() && !(it->second.key == key) && !it->second.digest.empty())
			password_store_clear(it->second.key);
	} else if (it != synced.end() && !it->second.digest.empty()) {
		// The password was emptied, so the item is removed under the key it was saved with. On
		// failure the map still lists it and the next save repeats the attempt.
		if (password_store_clear(it->second.key) < 0)
			return;
	}
	synced[ac] = Synced{key, digest};
}

struct FileCloser {
	// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
	void operator()(FILE *fp) const { fclose(fp); }
};

std::vector<std::string> read_labels(bool *missing)
{
	std::vector<std::string> labels;
	*missing = false;
	std::string rcpath = std::string(get_rc_dir()) + G_DIR_SEPARATOR_S ACCOUNT_RC;
	std::unique_ptr<FILE, FileCloser> fp(fopen(rcpath.c_str(), "rb"));
	if (!fp) {
		if (errno == ENOENT)
			*missing = true;
		else
			FILE_OP_ERROR(rcpath.c_str(), "fopen");
		return labels;
	}
	std::string line;
	while (prefs_read_line(fp.get(), line)) {
		if (line.compare(0, 10, "[Account: ") != 0)
			continue;
		// The line end has to go first, because the substr below drops the last character as the
		// closing bracket.
		while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
			line.pop_back();
		// Strips the brackets: "[Account: 1]" has 12 characters, so 10 are taken from position 1,
		// giving "Account: 1".
		std::string label = line.substr(1, line.size() >= 2 ? line.size() - 2 : 0);
		debug_print("Found label: %s\n", label.c_str());
		labels.push_back(label);
	}
	return labels;
}

}  // namespace

void account_set_hooks(const AccountHooks *h)
{
	// The struct is copied, so the caller need not keep it; NULL removes both hooks.
	hooks = h ? *h : AccountHooks{};
}

void account_read_config_all(void)
{
	debug_print("Reading all config for each account...\n");

	bool missing;
	std::vector<std::string> labels = read_labels(&missing);

	cur_account = nullptr;
	std::map<std::string, int> seen;
	bool rewrite = false;
	for (const std::string &label : labels) {
		PrefsAccount *ac = prefs_account_new();
		// The count tells blocks with the same label apart: the first "Account: 1" is read as
		// number 0, a second one as number 1.
		prefs_account_read_config_nth(ac, label.c_str(), seen[label]++);
		account_list = g_list_append(account_list, ac);

		if (ac->password && *ac->password) {
			// An old file with the password in the clear: move it
			// into the Secret Service (or keep it for this run
			// only) and rewrite the file without it.
			rewrite = true;
			PasswordKey key = password_store_key(ac);
			// If the save fails, no map entry is made, so account_save_config_all will try this
			// password again.
			if (password_store_save(key, ac->password) == 0)
				synced[ac] = Synced{key, digest_of(ac->password)};
		} else {
			g_free(ac->password);
			gboolean available = FALSE;
			PasswordKey key = password_store_key(ac);
			// Takes the place of the empty value freed above. An entry is recorded only when the
			// store could be asked; otherwise what it holds stays unknown.
			ac->password = password_store_lookup(key, &available);
			if (available)
				synced[ac] = Synced{key, digest_of(ac->password)};
		}

		if (ac->is_default)
			cur_account = ac;
	}

	// With no account marked as default, the first one in the list takes over both roles.
	if (!cur_account && account_list) {
		cur_account = static_cast<PrefsAccount *>(account_list->data);
		account_set_as_default(cur_account);
	}
	// The backup is removed only after the rewrite has succeeded; a backup that does not exist is
	// no error.
	if (rewrite && prefs_account_save_config_all(account_list) == 0) {
		// The old file's copy still holds the password in the clear.
		std::string bak = std::string(get_rc_dir()) + G_DIR_SEPARATOR_S ACCOUNT_RC ".bak";
		if (unlink(bak.c_str()) < 0 && errno != ENOENT)
			FILE_OP_ERROR(bak.c_str(), "unlink");
	}

	// The hooks run last, when the list and cur_account are complete.
	account_set_menu();
	if (hooks.reflect_prefs_all)
		hooks.reflect_prefs_all();
}

void account_save_config_all(void)
{
	for (GList *cur = account_list; cur; cur = cur->next)
		sync_password(static_cast<PrefsAccount *>(cur->data));
	prefs_account_save_config_all(account_list);
}

PrefsAccount *account_find_from_address(const char *address)
{
	if (!address)
		return nullptr;
	for (GList *cur = account_list; cur; cur = cur->next) {
		auto *ac = static_cast<PrefsAccount *>(cur->data);
		if (ac->protocol != A_NNTP && ac->address && strcmp(address, ac->address) == 0)
			return ac;
	}
	return nullptr;
}

PrefsAccount *account_find_from_smtp_server(const char *address, const char *smtp_server)
{
	if (!address || !smtp_server)
		return nullptr;
	// Unlike account_find_from_address, this has no protocol test, so a news account can match
	// too.
	for (GList *cur = account_list; cur; cur = cur->next) {
		auto *ac = static_cast<PrefsAccount *>(cur->data);
		if (ac->address && ac->smtp_server && strcmp(address, ac->address) == 0 &&
		    strcmp(smtp_server, ac->smtp_server) == 0)
			return ac;
	}
	return nullptr;
}

PrefsAccount *account_find_from_id(int id)
{
	for (GList *cur = account_list; cur; cur = cur->next) {
		auto *ac = static_cast<PrefsAccount *>(cur->data);
		if (ac->account_id == id)
			return ac;
	}
	return nullptr;
}

void account_set_menu(void)
{
	if (hooks.set_account_menu)
		hooks.set_account_menu();
}

GList *account_get_list(void)
{
	return account_list;
}

PrefsAccount *account_set_as_default(PrefsAccount *ac)
{
	// Clearing every flag first leaves at most one listed account marked; a NULL ac leaves none.
	for (GList *cur = account_list; cur; cur = cur->next)
		static_cast<PrefsAccount *>(cur->data)->is_default = FALSE;
	if (ac)
		ac->is_default = TRUE;
	return ac;
}

PrefsAccount *account_get_default(void)
{
	for (GList *cur = account_list; cur; cur = cur->next) {
		auto *ac = static_cast<PrefsAccount *>(cur->data);
		if (ac->is_default)
			return ac;
	}
	return nullptr;
}

void account_set_missing_folder(void)
{
	for (GList *cur = account_list; cur; cur = cur->next) {
		auto *ac = static_cast<PrefsAccount *>(cur->data);
		// Accounts that already have a folder are passed over, so calling this again adds no
		// second one.
		if ((ac->protocol != A_IMAP4 && ac->protocol != A_NNTP) || ac->folder)
			continue;
		Folder *folder;
		if (ac->protocol == A_IMAP4)
			folder = folder_new(F_IMAP, ac->account_name, ac->receive_server);
		else
			folder = folder_new(F_NEWS, ac->account_name, ac->nntp_server);
		if (!folder)
			continue;
		// Account and folder are linked both ways before create_tree runs, since that call is
		// handed nothing but the folder.
		folder->account = ac;
		ac->folder = folder;
		folder_add(folder);
		if (ac->protocol == A_IMAP4 && folder->create_tree)
			folder->create_tree(folder);
	}
}

void account_destroy(PrefsAccount *ac)
{
	return_if_fail(ac != NULL);

	// Must come before the search for a new default below, which would otherwise find ac again.
	account_list = g_list_remove(account_list, ac);

	// The account is gone: so is its saved password.
	auto it = synced.find(ac);
	// The key comes from the map, so the item is found even if the account was edited since its
	// last save.
	if (it != synced.end()) {
		if (!it->second.digest.empty())
			password_store_clear(it->second.key);
		synced.erase(it);
	}
	prefs_account_free(ac);
	retired_accounts.push_back(ac);

	if (cur_account == ac) {
		// Ends up NULL when the list has become empty.
		cur_account = account_get_default();
		if (!cur_account && account_list) {
			cur_account = static_cast<PrefsAccount *>(account_list->data);
			account_set_as_default(cur_account);
		}
	}
}
