/*
 * Checks loading, saving and caching of message templates, which are kept as numbered files in one
 * directory. A template file has header lines, a blank line and then the body. The fixture
 * provides a temporary home and gathers warnings. Tests build lists with make(), have them written
 * out, and look at the directory and file contents or read the list back.
 */
#include "base/log.h"
#include "base/template.h"
#include "base/utils.h"
#include "support/testhome.h"

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using testsupport::path_exists;
using testsupport::read_file;
using testsupport::write_file;

namespace {

std::string warnings;

void catch_warning(const char *text, LogType type)
{
	if (type == LOG_WARNING)
		warnings += text;
}

std::string str(const char *s)
{
	return s ? s : "(null)";
}

// g_strdup() returns null for null, so a field passed as null stays unset. The strings belong to
// the template and are freed along with it.
Template *make(const char *name, const char *subject, const char *to, const char *value)
{
	Template *t = g_new0(Template, 1);
	t->name = g_strdup(name);
	t->subject = g_strdup(subject);
	t->to = g_strdup(to);
	t->value = g_strdup(value);
	return t;
}

class TemplateTest : public testsupport::TestHome {
protected:
	void SetUp() override
	{
		TestHome::SetUp();
		ASSERT_EQ(mkdir((home + "/.mirelant").c_str(), 0700), 0);
		dir = home + "/.mirelant/templates";
		warnings.clear();
		LogHooks hooks = {catch_warning, nullptr};
		log_set_hooks(&hooks);
	}
	void TearDown() override
	{
		log_set_hooks(nullptr);
		TestHome::TearDown();
	}
	// Lists the directory with "." and ".." left out, but keeps a name such as ".3.tmp", so a
	// leftover scratch file shows up. A directory that can't be opened gives an empty result.
	std::vector<std::string> entries()
	{
		std::vector<std::string> out;
		if (DIR *dp = opendir(dir.c_str())) {
			while (struct dirent *d = readdir(dp))
				if (d->d_name[0] != '.' || (d->d_name[1] && d->d_name[1] != '.'))
					out.push_back(d->d_name);
			closedir(dp);
		}
		// readdir() promises no order. This is a text sort, so "10" would come before "2".
		std::sort(out.begin(), out.end());
		return out;
	}
	std::string names(GSList *list)
	{
		std::string out;
		for (GSList *cur = list; cur; cur = cur->next)
			out += std::string(((Template *)cur->data)->name) + ";";
		return out;
	}
	std::string dir;
};

TEST_F(TemplateTest, LoadingOneFile)
{
	struct Case {
		std::string file;
		const char *name, *subject, *to, *value;
	};
	const std::string big(20000, 'x');
	// Header names match in any case, values lose the blanks around them, unknown headers are
	// passed over and the last of two equal headers wins. The body starts after the first blank
	// line and is kept byte for byte, further blank lines included.
	const Case cases[] = {
		{"Name: Plain\nSubject: Hi\nTo: a@b\n\nBody\n%Q\n", "Plain", "Hi", "a@b", "Body\n%Q\n"},
		{"nAmE:   Spaced  \nSUBJECT:\tS \nX-Other: ignored\n\n", "Spaced", "S", nullptr, ""},
		{"Name: Ends here", "Ends here", nullptr, nullptr, ""},
		{"Name: first\nname: second\n\nBody without line end", "second", nullptr, nullptr,
		 "Body without line end"},
		{"Name: Big\n\n" + big, "Big", nullptr, nullptr, big.c_str()},
		{"Name: Blank body\n\n\n\nafter\n", "Blank body", nullptr, nullptr, "\n\nafter\n"},
	};
	std::string path = home + "/tmpl";
	for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
		SCOPED_TRACE(i);
		write_file(path, cases[i].file);
		Template *t = template_load(path.c_str());
		ASSERT_NE(t, nullptr);
		EXPECT_EQ(str(t->name), cases[i].name);
		// Both sides go through str(), so a missing header has to come back as null and not as an
		// empty string.
		EXPECT_EQ(str(t->subject), str(cases[i].subject));
		EXPECT_EQ(str(t->to), str(cases[i].to));
		EXPECT_EQ(str(t->value), cases[i].value);
		template_free(t);
	}

	// Name is the one header a template can't do without.
	write_file(path, "Subject: no name\n\nbody\n");
	EXPECT_EQ(template_load(path.c_str()), nullptr);
	EXPECT_EQ(warnings, "wrong template format\n");
	EXPECT_EQ(template_load((home + "/missing").c_str()), nullptr);
}

TEST_F(TemplateTest, DirectoryIsReadInNumericOrder)
{
	GSList *none = template_read_config();  // makes the directory
	EXPECT_EQ(none, nullptr);
	struct stat st;
	ASSERT_EQ(stat(dir.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0700u);

	// By number 10 comes after 9, where a text sort would put it after 1. A name that is no number
	// goes to the end.
	for (const char *n : {"10", "2", "1", "9", "notes"})
		write_file(dir + "/" + n, std::string("Name: T") + n + "\n\n");
	// Three entries that must be passed over: a dot file, a file without a name and a subdirectory
	// with a number for its name.
	write_file(dir + "/.3.tmp", "Name: hidden\n\n");
	write_file(dir + "/5", "no name line\n");
	ASSERT_EQ(mkdir((dir + "/4").c_str(), 0700), 0);
	GSList *list = template_read_config();
	EXPECT_EQ(names(list), "T1;T2;T9;T10;Tnotes;");
	template_clear_config(list);
}

TEST_F(TemplateTest, FiveFilesRewrittenAsThreeKeepTheOrder)
{
	GSList *list = nullptr;
	// Five files come first so that the shorter list has leftovers to remove: without that, 4 and
	// 5 would come back as templates on the next read.
	for (const char *n : {"a", "b", "c", "d", "e"})
		list = g_slist_append(list, make(n, nullptr, nullptr, n));
	template_write_config(list);
	EXPECT_EQ(entries(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
	template_clear_config(list);

	list = nullptr;
	// Written as it stands, the line break in the subject would start a To header of its own. The
	// writer drops the break, giving "SubTo: forged" on one line.
	list = g_slist_append(list, make("third", "Sub\nTo: forged", "x@y", "body 3\n"));
	list = g_slist_append(list, make("first", nullptr, nullptr, ""));
	list = g_slist_append(list, make("second", nullptr, "z@w", "line\n\nmore"));
	template_write_config(list);
	template_clear_config(list);
	EXPECT_EQ(entries(), (std::vector<std::string>{"1", "2", "3"}));
	EXPECT_EQ(read_file(dir + "/1"), "Name: third\nSubject: SubTo: forged\nTo: x@y\n\nbody 3\n");
	EXPECT_EQ(read_file(dir + "/2"), "Name: first\n\n");

	list = template_read_config();
	EXPECT_EQ(names(list), "third;first;second;");
	// The blank line inside the body survives, since the first blank line in the file has already
	// ended the headers.
	EXPECT_EQ(str(((Template *)g_slist_nth_data(list, 2))->value), "line\n\nmore");
	template_clear_config(list);
}

TEST_F(TemplateTest, FailedWriteKeepsTheOldTemplates)
{
	GSList *list = g_slist_append(nullptr, make("old", nullptr, nullptr, "old body"));
	template_write_config(list);
	template_clear_config(list);

	list = g_slist_append(nullptr, make("new", nullptr, nullptr, "short"));
	// The first template fits under the 1024-byte limit set below and the second does not, so the
	// write fails partway through the list.
	list = g_slist_append(list, make("huge", nullptr, nullptr, std::string(4096, 'h').c_str()));
	// The default action of SIGXFSZ ends the process; when it is ignored, the write fails with an
	// error instead.
	signal(SIGXFSZ, SIG_IGN);
	struct rlimit old_limit;
	getrlimit(RLIMIT_FSIZE, &old_limit);
	struct rlimit small = old_limit;
	// Lowering just the soft limit lets the test raise it again without privileges.
	small.rlim_cur = 1024;
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
	testing::internal::CaptureStderr();
	template_write_config(list);
	setrlimit(RLIMIT_FSIZE, &old_limit);
	testing::internal::GetCapturedStderr();
	template_clear_config(list);

	// Not even the short template replaced the old file: the list is saved as a whole or not at
	// all.
	EXPECT_EQ(entries(), (std::vector<std::string>{"1"}));  // no scratch file left
	EXPECT_EQ(read_file(dir + "/1"), "Name: old\n\nold body");
}

TEST_F(TemplateTest, AFileInPlaceOfTheDirectory)
{
	write_file(dir, "not a directory");
	GSList *list = g_slist_append(nullptr, make("t", nullptr, nullptr, ""));
	template_write_config(list);
	template_clear_config(list);
	// The spelling is that of the logged message and has to match it.
	EXPECT_EQ(warnings, "file " + dir + " allready exists\n");
	EXPECT_EQ(read_file(dir), "not a directory");
}

TEST_F(TemplateTest, CachedList)
{
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	write_file(dir + "/1", "Name: cached\n\n");
	GSList *cached = template_get_config();
	EXPECT_EQ(names(cached), "cached;");
	// The same pointer comes back, so the directory was not read into a second list.
	EXPECT_EQ(template_get_config(), cached);

	GSList *list = g_slist_append(nullptr, make("replaced", nullptr, nullptr, "x"));
	// The list is handed over: the getter returns this very pointer, and the test does not free
	// it.
	template_set_config(list);
	EXPECT_EQ(template_get_config(), list);
	EXPECT_EQ(read_file(dir + "/1"), "Name: replaced\n\nx");
	template_set_config(nullptr);
	EXPECT_EQ(entries(), std::vector<std::string>{});
}

}  // namespace
