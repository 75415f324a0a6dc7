// An MH folder of N generated messages (realistic headers, one in ten a
// reply, some multipart): a cold listing that parses every file, listings
// through the summary cache (directory unchanged, and changed so every
// cached record is checked against its file), writing the cache and mark
// file, building the reply tree, and nmh's scan over the same folder.
// Peak memory is the counter "peak_MB".
#include "base/utils.h"
#include "mail/folder.h"
#include "mail/mh.h"
#include "mail/procmsg.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

namespace {

// Empty until set_up_home() has run, which makes it that function's run-once flag as well as the
// root of everything the benchmarks write.
std::string bench_home;
Folder *store = nullptr;
// Folders already generated, keyed by message count, so the benchmarks that ask for the same size
// share one directory and one FolderItem.
std::map<int, FolderItem *> folders;

// The path goes to the shell inside single quotes, so it must not contain a single quote itself.
void remove_tree(const std::string &path)
{
	std::string cmd = "rm -rf '" + path + "'";
	if (system(cmd.c_str()) != 0)
		fprintf(stderr, "could not remove %s\n", path.c_str());
}

// Order matters here: HOME is redirected to the new directory before the rc directory is made and
// the mailbox is set up. Failing to make that directory aborts the run.
void set_up_home()
{
	if (!bench_home.empty())
		return;
	const char *tmp = getenv("TMPDIR");
	std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/mirelant-bench.XXXXXX";
	// mkdtemp replaces the six X characters in place, which is why the path is built in a writable
	// string and copied to bench_home only afterwards.
	if (!mkdtemp(templ.data()))
		abort();
	bench_home = templ;
	setenv("HOME", bench_home.c_str(), 1);
	make_dir_hier(get_rc_dir());
	mh_register_class();
	store = folder_new(F_MH, "Mailbox", "Mail");
	folder_add(store);
	store->create_tree(store);
	store->scan_tree(store);
	// Registered after bench_home was constructed, so at exit the handler runs before that string
	// is destroyed.
	atexit([] { remove_tree(bench_home); });
}

const char *const names[] = {"Alice Example", "Bob Builder", "Carol Jones", "Dave Smith",
			     "Eve Taylor", "Frank Miller", "Grace Hopper", "Heidi Klum"};
const char *const words[] = {"release", "meeting", "report", "build", "question", "patch",
			     "schedule", "review", "update", "invoice", "travel", "lunch"};

// Builds message n. Its dates, ids and structure follow from n, while sender, words, parent and
// body length come from rng, so the text also depends on how many numbers were drawn for earlier
// messages.
std::string message_text(int n, std::mt19937 &rng)
{
	const char *name = names[rng() % 8];
	// The local part is the first name in lower case: the text before the space, so "Bob Builder"
	// gives "bob".
	std::string addr = std::string(name).substr(0, std::string(name).find(' '));
	for (auto &c : addr)
		c = (char)tolower(c);
	char date[64];
	// All fields are cyclic functions of n. For n = 65 this gives "Mon, 10 Jan 2024 01:05:35
	// +0100": 65 % 5 = 0, 1 + 65 % 28 = 10, 65 / 60 = 1, 65 % 60 = 5 and 455 % 60 = 35.
	snprintf(date, sizeof date, "%s, %d Jan 2024 %02d:%02d:%02d +0100",
		 (const char *[]){"Mon", "Tue", "Wed", "Thu", "Fri"}[n % 5], 1 + n % 28, (n / 60) % 24,
		 n % 60, (n * 7) % 60);
	std::string subject = std::string(words[rng() % 12]) + " " + words[rng() % 12] + " #" +
			      std::to_string(n % 997);
	std::string s;
	s += "Return-Path: <" + addr + "@example.org>\n";
	s += "Received: from mail.example.org (mail.example.org [192.0.2.1])\n"
	     "\tby mx.example.net (Postfix) with ESMTPS id 4T" + std::to_string(n) + "\n"
	     "\tfor <me@example.net>; " + date + "\n";
	s += "Received: from [10.0.0." + std::to_string(n % 250) + "] by mail.example.org; " + date + "\n";
	s += std::string("Date: ") + date + "\n";
	s += "From: " + std::string(name) + " <" + addr + "@example.org>\n";
	s += "To: Me <me@example.net>, team@example.org\n";
	if (n % 4 == 0)
		s += "Cc: " + std::string(names[(n + 3) % 8]) + " <cc@example.org>\n";
	bool reply = n > 10 && n % 10 == 0;
	if (reply) {
		// The parent is one of the nine messages just before n: for n = 20 it is 11 to 19. It
		// therefore exists in the folder and, not being a multiple of ten, is never a reply
		// itself, so threads are one level deep.
		int parent = n - 1 - (int)(rng() % 9);
		s += "Subject: Re: " + subject + "\n";
		s += "In-Reply-To: <" + std::to_string(parent) + ".bench@example.org>\n";
		s += "References: <" + std::to_string(parent) + ".bench@example.org>\n";
	} else {
		s += "Subject: " + subject + "\n";
	}
	s += "Message-ID: <" + std::to_string(n) + ".bench@example.org>\n";
	s += "MIME-Version: 1.0\n";
	bool multipart = n % 7 == 0;
	if (multipart)
		s += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(n) + "\"\n";
	else
		s += "Content-Type: text/plain; charset=UTF-8\n";
	s += "X-Mailer: bench\n\n";
	std::string body;
	// The limit is drawn again on every pass, so a body has at least 8 and at most 27 lines, with
	// short ones more likely.
	for (int i = 0; i < 8 + (int)(rng() % 20); i++)
		body += std::string(words[rng() % 12]) + " the " + words[rng() % 12] + " is ready, see below.\n";
	if (multipart) {
		std::string b = "b" + std::to_string(n);
		// The boundary must match the one in the Content-Type header above. For n = 7 the parts
		// open with "--b7" and the last line is "--b7--".
		s += "--" + b + "\nContent-Type: text/plain\n\n" + body + "--" + b +
		     "\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n"
		     "QmVuY2htYXJrIGF0dGFjaG1lbnQgZGF0YQo=\n--" + b + "--\n";
	} else {
		s += body;
	}
	return s;
}

// Returns the folder with n messages, generating it on the first request only. Callers do this
// before their timed loop, so generation is not measured.
FolderItem *folder_of(int n)
{
	set_up_home();
	auto it = folders.find(n);
	if (it != folders.end())
		return it->second;
	std::string name = "bench" + std::to_string(n);
	auto *root = static_cast<FolderItem *>(store->node->data);
	FolderItem *item = store->create_folder(store, root, name.c_str());
	char *dir = folder_item_get_path(item);
	// The fixed seed gives a folder of a given size the same messages in every run, which keeps
	// results comparable.
	std::mt19937 rng(42);
	for (int i = 1; i <= n; i++) {
		// MH keeps one file per message, named by its number, and the numbers start at 1.
		std::string path = std::string(dir) + "/" + std::to_string(i);
		std::string text = message_text(i, rng);
		int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		if (fd < 0 || write(fd, text.data(), text.size()) != (ssize_t)text.size())
			abort();
		close(fd);
	}
	g_free(dir);
	folders[n] = item;
	return item;
}

// Frees the messages as well as the list cells, so no MsgInfo from the list may be used
// afterwards.
void free_list(GSList *list)
{
	for (GSList *cur = list; cur; cur = cur->next)
		procmsg_msginfo_free(static_cast<MsgInfo *>(cur->data));
	g_slist_free(list);
}

void report(benchmark::State &state, size_t messages)
{
	struct rusage ru;
	getrusage(RUSAGE_SELF, &ru);
	// Linux gives ru_maxrss in kilobytes. It is the high-water mark of the whole process, so it
	// never falls between benchmarks and includes what earlier ones needed. Child processes are
	// not counted, so for BM_NmhScan it says nothing about scan itself.
	state.counters["peak_MB"] = (double)ru.ru_maxrss / 1024.0;
	state.counters["msgs"] = (double)messages;
	state.SetItemsProcessed((int64_t)(state.iterations() * messages));
}

// Writes the cache and marks once and puts the directory time in the past,
// so the next listing records it and the one after that is "unchanged".
void prepare_cache(FolderItem *item)
{
	GSList *list = mh_get_msg_list(store, item, FALSE);
	procmsg_write_cache_list(item, list);
	free_list(list);
	char *dir = folder_item_get_path(item);
	struct timeval tv[2];
	gettimeofday(&tv[0], nullptr);
	tv[0].tv_sec -= 60;
	// utimes takes the access time first and the modification time second; both are set to one
	// minute ago.
	tv[1] = tv[0];
	utimes(dir, tv);
	g_free(dir);
	// Called for its effect on the item, not for the list.
	free_list(mh_get_msg_list(store, item, TRUE));
}

void BM_ColdScan(benchmark::State &state)
{
	FolderItem *item = folder_of((int)state.range(0));
	size_t n = 0;
	for (auto _ : state) {
		GSList *list = mh_get_msg_list(store, item, FALSE);
		n = g_slist_length(list);
		// Freeing is part of the measured time, here and in the two warm listings.
		free_list(list);
	}
	report(state, n);
}

void BM_WarmListUnchanged(benchmark::State &state)
{
	FolderItem *item = folder_of((int)state.range(0));
	prepare_cache(item);
	size_t n = 0;
	for (auto _ : state) {
		GSList *list = mh_get_msg_list(store, item, TRUE);
		n = g_slist_length(list);
		free_list(list);
	}
	report(state, n);
}

void BM_WarmListChanged(benchmark::State &state)
{
	FolderItem *item = folder_of((int)state.range(0));
	prepare_cache(item);
	size_t n = 0;
	for (auto _ : state) {
		// Reset on every pass, because a listing records the directory time again and the next one
		// would then count as unchanged.
		item->mtime = 0;  // as after any change of the directory
		GSList *list = mh_get_msg_list(store, item, TRUE);
		n = g_slist_length(list);
		free_list(list);
	}
	report(state, n);
}

void BM_WriteCache(benchmark::State &state)
{
	FolderItem *item = folder_of((int)state.range(0));
	// Read once outside the loop, so only the writing is timed.
	GSList *list = mh_get_msg_list(store, item, FALSE);
	for (auto _ : state)
		procmsg_write_cache_list(item, list);
	report(state, g_slist_length(list));
	free_list(list);
}

void BM_ThreadTree(benchmark::State &state)
{
	FolderItem *item = folder_of((int)state.range(0));
	GSList *list = mh_get_msg_list(store, item, FALSE);
	for (auto _ : state) {
		GNode *root = procmsg_get_thread_tree(list);
		benchmark::DoNotOptimize(root);
		// Destroys the nodes only. The messages still belong to the list, which is reused on each
		// pass and freed at the end.
		g_node_destroy(root);
	}
	report(state, g_slist_length(list));
	free_list(list);
}

void BM_NmhScan(benchmark::State &state)
{
	if (access("/usr/bin/mh/scan", X_OK) != 0) {
		// SkipWithError only marks the run as failed, so the function has to return by itself.
		state.SkipWithError("nmh not installed");
		return;
	}
	int n = (int)state.range(0);
	// Called only to make sure the directory exists; scan finds it by name.
	folder_of(n);
	std::string profile = bench_home + "/.mh_profile";
	FILE *fp = fopen(profile.c_str(), "w");
	// nmh takes a relative Path as relative to HOME, which set_up_home() has pointed at the
	// temporary directory.
	fputs("Path: Mail\n", fp);
	fclose(fp);
	std::string cmd = "MH='" + profile + "' /usr/bin/mh/scan +bench" + std::to_string(n) +
			  " -format '%(msg) %{date} %{from} %{subject}' > /dev/null";
	// Each pass also pays for starting a shell and the scan process.
	for (auto _ : state)
		if (system(cmd.c_str()) != 0)
			state.SkipWithError("scan failed");
	report(state, (size_t)n);
}

// Real time is needed for BM_NmhScan, whose work happens in a child process that this process's
// CPU time leaves out. Using it for all of them keeps the figures comparable.
#define FOLDER_SIZES Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()

// Fixed iteration counts stop the library from repeating these slow runs until it has enough time
// measured.
BENCHMARK(BM_ColdScan)->FOLDER_SIZES->Iterations(3);
BENCHMARK(BM_NmhScan)->FOLDER_SIZES->Iterations(3);
BENCHMARK(BM_WarmListUnchanged)->FOLDER_SIZES->Iterations(5);
BENCHMARK(BM_WarmListChanged)->FOLDER_SIZES->Iterations(5);
BENCHMARK(BM_WriteCache)->FOLDER_SIZES->Iterations(5);
BENCHMARK(BM_ThreadTree)->FOLDER_SIZES->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
