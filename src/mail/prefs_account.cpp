/*
 * Loads, saves and frees account records by way of one scratch record, tmp_ac_prefs, which the
 * rows of a parameter table point into. Reading fills the scratch record with defaults, then with
 * one labelled block of the file, and copies it to the caller's record. Saving and freeing go the
 * other way: the account is copied into the scratch record and the table is run over that copy.
 * Since the scratch record is shared, two of these operations must not overlap, and it is zeroed
 * after use so that it keeps no pointers into an account.
 */
#include "mail/prefs_account.h"

#include "base/defs.h"
#include "base/intl.h"
#include "base/log.h"
#include "base/prefs_customheader.h"
#include "base/utils.h"
#include "mail/account.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

PrefsAccount tmp_ac_prefs;

namespace {

// The P_ type of a row must match the type of the field it points to, as prefs_account_free treats
// P_STRING targets as char pointers. The row with a null name ends the table. Fields without a
// row, such as account_id and customhdr_list, need their own handling when reading and freeing.
PrefParam param[] = {
	{"account_name", nullptr, &tmp_ac_prefs.account_name, P_STRING, nullptr, nullptr, nullptr},
	{"is_default", "FALSE", &tmp_ac_prefs.is_default, P_BOOL, nullptr, nullptr, nullptr},
	{"name", nullptr, &tmp_ac_prefs.name, P_STRING, nullptr, nullptr, nullptr},
	{"address", nullptr, &tmp_ac_prefs.address, P_STRING, nullptr, nullptr, nullptr},
	{"organization", nullptr, &tmp_ac_prefs.organization, P_STRING, nullptr, nullptr, nullptr},
	{"protocol", nullptr, &tmp_ac_prefs.protocol, P_ENUM, nullptr, nullptr, nullptr},
	{"receive_server", nullptr, &tmp_ac_prefs.receive_server, P_STRING, nullptr, nullptr, nullptr},
	{"smtp_server", nullptr, &tmp_ac_prefs.smtp_server, P_STRING, nullptr, nullptr, nullptr},
	{"nntp_server", nullptr, &tmp_ac_prefs.nntp_server, P_STRING, nullptr, nullptr, nullptr},
	{"use_nntp_auth", "FALSE", &tmp_ac_prefs.use_nntp_auth, P_BOOL, nullptr, nullptr, nullptr},
	{"user_id", "ENV_USER", &tmp_ac_prefs.user_id, P_STRING, nullptr, nullptr, nullptr},
	{"password", nullptr, &tmp_ac_prefs.password, P_STRING, nullptr, nullptr, nullptr},
	{"inbox", "inbox", &tmp_ac_prefs.inbox, P_STRING, nullptr, nullptr, nullptr},
	{"remove_mail", "TRUE", &tmp_ac_prefs.remove_mail, P_BOOL, nullptr, nullptr, nullptr},
	{"get_all_mail", "FALSE", &tmp_ac_prefs.get_all_mail, P_BOOL, nullptr, nullptr, nullptr},
	{"receive_at_get_all", "TRUE", &tmp_ac_prefs.receive_at_get_all, P_BOOL, nullptr, nullptr, nullptr},
	{"filter_on_receive", "TRUE", &tmp_ac_prefs.filter_on_receive, P_BOOL, nullptr, nullptr, nullptr},
	{"imap_directory", nullptr, &tmp_ac_prefs.imap_directory, P_STRING, nullptr, nullptr, nullptr},
	{"add_date", "TRUE", &tmp_ac_prefs.add_date, P_BOOL, nullptr, nullptr, nullptr},
	{"generate_msgid", "TRUE", &tmp_ac_prefs.generate_msgid, P_BOOL, nullptr, nullptr, nullptr},
	{"add_custom_header", "FALSE", &tmp_ac_prefs.add_custom_header, P_BOOL, nullptr, nullptr, nullptr},
	{"use_smtp_auth", "FALSE", &tmp_ac_prefs.use_smtp_auth, P_BOOL, nullptr, nullptr, nullptr},
	{"pop_before_smtp", "FALSE", &tmp_ac_prefs.pop_before_smtp, P_BOOL, nullptr, nullptr, nullptr},
	{"signature_path", "~/.signature", &tmp_ac_prefs.signature_path, P_STRING, nullptr, nullptr, nullptr},
	{"set_autocc", "FALSE", &tmp_ac_prefs.set_autocc, P_BOOL, nullptr, nullptr, nullptr},
	{"auto_cc", nullptr, &tmp_ac_prefs.auto_cc, P_STRING, nullptr, nullptr, nullptr},
	{"set_autobcc", "FALSE", &tmp_ac_prefs.set_autobcc, P_BOOL, nullptr, nullptr, nullptr},
	{"auto_bcc", nullptr, &tmp_ac_prefs.auto_bcc, P_STRING, nullptr, nullptr, nullptr},
	{"set_autoreplyto", "FALSE", &tmp_ac_prefs.set_autoreplyto, P_BOOL, nullptr, nullptr, nullptr},
	{"auto_replyto", nullptr, &tmp_ac_prefs.auto_replyto, P_STRING, nullptr, nullptr, nullptr},
	{"ssl_smtp", "0", &tmp_ac_prefs.ssl_smtp, P_ENUM, nullptr, nullptr, nullptr},
	{"ssl_pop", "FALSE", &tmp_ac_prefs.ssl_pop, P_BOOL, nullptr, nullptr, nullptr},
	{"ssl_imap", "FALSE", &tmp_ac_prefs.ssl_imap, P_BOOL, nullptr, nullptr, nullptr},
	{"set_smtpport", "FALSE", &tmp_ac_prefs.set_smtpport, P_BOOL, nullptr, nullptr, nullptr},
	{"smtp_port", "25", &tmp_ac_prefs.smtp_port, P_USHORT, nullptr, nullptr, nullptr},
	{"set_popport", "FALSE", &tmp_ac_prefs.set_popport, P_BOOL, nullptr, nullptr, nullptr},
	{"pop_port", "110", &tmp_ac_prefs.pop_port, P_USHORT, nullptr, nullptr, nullptr},
	{"set_imapport", "FALSE", &tmp_ac_prefs.set_imapport, P_BOOL, nullptr, nullptr, nullptr},
	{"imap_port", "143", &tmp_ac_prefs.imap_port, P_USHORT, nullptr, nullptr, nullptr},
	{"set_nntpport", "FALSE", &tmp_ac_prefs.set_nntpport, P_BOOL, nullptr, nullptr, nullptr},
	{"nntp_port", "119", &tmp_ac_prefs.nntp_port, P_USHORT, nullptr, nullptr, nullptr},
	{"set_domain", "FALSE", &tmp_ac_prefs.set_domain, P_BOOL, nullptr, nullptr, nullptr},
	{"domain", nullptr, &tmp_ac_prefs.domain, P_STRING, nullptr, nullptr, nullptr},
	{nullptr, nullptr, nullptr, P_OTHER, nullptr, nullptr, nullptr},
};

struct FileCloser {
	void operator()(FILE *fp) const { fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The account's field that a row of the table points to in the scratch
// record.
template <typename T>
T *field_of(PrefsAccount *ac, const PrefParam *p)
{
	// A row holds an address inside tmp_ac_prefs, so its distance from the start of that record is
	// the field's offset in any other PrefsAccount.
	auto offset = static_cast<const char *>(p->data) - reinterpret_cast<const char *>(&tmp_ac_prefs);
	return reinterpret_cast<T *>(reinterpret_cast<char *>(ac) + offset);
}

// Out-of-range numbers are clamped: "3000000000" gives INT_MAX. Text without a leading number
// gives 0.
int to_int(const char *s)
{
	long long v = strtoll(s, nullptr, 10);
	return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}


void chomp(std::string &line)
{
	while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
		line.pop_back();
}

// Fills the scratch record from the index-th block labelled "[label]".
void read_block(const char *label, int index)
{
	std::string rcpath = std::string(get_rc_dir()) + G_DIR_SEPARATOR_S ACCOUNT_RC;
	FilePtr fp(fopen(rcpath.c_str(), "rb"));
	// A file that does not exist yet is normal and leaves the defaults in place; other failures
	// are logged as well.
	if (!fp) {
		if (errno != ENOENT)
			FILE_OP_ERROR(rcpath.c_str(), "fopen");
		return;
	}

	std::string block_label = std::string("[") + label + "]";
	std::string line;
	int seen = 0;
	bool found = false;
	while (prefs_read_line(fp.get(), line)) {
		chomp(line);
		// The closing bracket is part of the comparison, so "[Account: 1]" does not match
		// "[Account: 12]". seen goes up only on a match: for index 1 the first match compares 0
		// with 1 and is passed over, the second compares 1 with 1 and is taken.
		if (line.compare(0, block_label.size(), block_label) == 0 && seen++ == index) {
			debug_print("Found %s\n", block_label.c_str());
			found = true;
			break;
		}
	}
	if (!found)
		return;
	// Reading goes on from just after the label line, up to the next line that starts with '[' or
	// the end of the file.
	while (prefs_read_line(fp.get(), line)) {
		chomp(line);
		if (!line.empty() && line[0] == '[')
			break;
		prefs_config_parse_one_line(param, line.c_str());
	}
}

void wipe_free(char *s)
{
	if (s) {
		// Without volatile the stores could be optimized away, because the memory is freed right
		// after them.
		volatile char *p = s;
		while (*p)
			*p++ = '\0';
		g_free(s);
	}
}

// Only ever raised, so an id seen by one call is not given out later in the run, even when its
// account has left the list.
int max_account_id = 0;

}  // namespace

PrefParam *prefs_account_get_params(void)
{
	return param;
}

PrefsAccount *prefs_account_new(void)
{
	return g_new0(PrefsAccount, 1);
}

void prefs_account_read_config_nth(PrefsAccount *ac, const char *label, int index)
{
	return_if_fail(ac != NULL);
	return_if_fail(label != NULL);

	debug_print("Reading configuration...\n");
	// Zeroed first so that the fields without a row reach the caller as 0 or NULL.
	memset(&tmp_ac_prefs, 0, sizeof(tmp_ac_prefs));
	prefs_set_default(param);
	read_block(label, index);
	debug_print("Finished reading configuration.\n");

	*ac = tmp_ac_prefs;
	// The strings now belong to ac. Clearing the scratch record drops its second set of pointers
	// without freeing them. What ac held before was overwritten, not released.
	memset(&tmp_ac_prefs, 0, sizeof(tmp_ac_prefs));

	const char *p = label;
	// For "Account: 12" this stops at "12". The id has to be set after the record was copied,
	// since the copy carries account_id 0.
	while (*p && !g_ascii_isdigit(*p))
		p++;
	ac->account_id = to_int(p);

	// Looks the headers up by account id, so account_id must be set by now.
	prefs_custom_header_read_config(ac->account_id, &ac->customhdr_list);
}

void prefs_account_read_config(PrefsAccount *ac, const char *label)
{
	prefs_account_read_config_nth(ac, label, 0);
}

int prefs_account_save_config_all(GList *list)
{
	std::string rcpath = std::string(get_rc_dir()) + G_DIR_SEPARATOR_S ACCOUNT_RC;
	PrefFile *pfile = prefs_write_open(rcpath.c_str());
	if (!pfile)
		return -1;

	for (GList *cur = list; cur; cur = cur->next) {
		auto *ac = static_cast<PrefsAccount *>(cur->data);
		// A shallow copy: the strings still belong to the account, and clearing the password
		// pointer here leaves the account's own password alone.
		tmp_ac_prefs = *ac;
		// The password lives in the Secret Service, never in the file.
		tmp_ac_prefs.password = nullptr;
		bool ok = fprintf(pfile->fp, "[Account: %d]\n", ac->account_id) > 0 &&
			  prefs_write_param(param, pfile->fp) == 0;
		// Drops the borrowed pointers before the result is tested, so the error returns leave the
		// scratch record empty too.
		memset(&tmp_ac_prefs, 0, sizeof(tmp_ac_prefs));
		if (!ok) {
			g_warning(_("failed to write configuration to file\n"));
			prefs_write_close_revert(pfile);
			return -1;
		}
		// A blank line goes between blocks, not after the last one.
		if (cur->next && fputc('\n', pfile->fp) == EOF) {
			FILE_OP_ERROR(rcpath.c_str(), "fputc");
			prefs_write_close_revert(pfile);
			return -1;
		}
	}

	// The stream's error flag stays set, so this also catches a write error that went unnoticed in
	// the loop.
	if (ferror(pfile->fp)) {
		g_warning(_("failed to write configuration to file\n"));
		prefs_write_close_revert(pfile);
		return -1;
	}
	if (prefs_write_close(pfile) < 0) {
		g_warning(_("failed to write configuration to file\n"));
		return -1;
	}
	return 0;
}

void prefs_account_free(PrefsAccount *ac)
{
	if (!ac)
		return;

	// The passwords are overwritten before they are freed. Setting the field to null keeps the
	// table pass below from freeing the same string again.
	wipe_free(ac->password);
	ac->password = nullptr;
	wipe_free(ac->queried_password);
	ac->queried_password = nullptr;
	for (GSList *cur = ac->customhdr_list; cur; cur = cur->next)
		custom_header_free(static_cast<CustomHeader *>(cur->data));
	g_slist_free(ac->customhdr_list);
	ac->customhdr_list = nullptr;

	// prefs_free works through the table and so on the scratch record; the copy hands it this
	// account's strings.
	tmp_ac_prefs = *ac;
	prefs_free(param);
	memset(&tmp_ac_prefs, 0, sizeof(tmp_ac_prefs));
	// ac still holds the addresses just freed. Resetting them means that a second call on the same
	// record finds nothing to free. The record itself stays allocated.
	for (PrefParam *p = param; p->name; p++)
		if (p->type == P_STRING)
			*field_of<char *>(ac, p) = nullptr;
}

int prefs_account_get_new_id(void)
{
	// With ids 1 and 4 in the list the result is 5, and it stays 5 if account 4 is then removed.
	for (GList *cur = account_get_list(); cur; cur = cur->next) {
		auto *ac = static_cast<PrefsAccount *>(cur->data);
		if (ac->account_id > max_account_id)
			max_account_id = ac->account_id;
	}
	return max_account_id + 1;
}
