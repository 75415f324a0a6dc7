// The message list's per-row work without the widget: the column texts
// and the row look of 100,000 records, as showing a big folder does them,
// and the status-line recount.
#include "base/prefs_common.h"
#include "mail/procmsg.h"
#include "mail/summary_rows.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

constexpr int N_RECORDS = 100000;

// The strings are allocated one by one because each record owns its own and procmsg_msginfo_free
// releases them. Values depend only on i, so each run sees the same data.
std::vector<MsgInfo *> make_records(int n)
{
	std::vector<MsgInfo *> v;
	v.reserve((size_t)n);
	for (int i = 1; i <= n; i++) {
		MsgInfo *m = procmsg_msginfo_new();
		m->msgnum = (guint)i;
		m->size = 1000 + (i * 37) % 200000;
		m->date_t = 1072915200 + (time_t)i * 600;
		// The two flag patterns overlap: record 30 is new, unread and MIME, record 3 only new and
		// unread, record 10 only MIME.
		m->flags.perm_flags = (i % 3 == 0) ? (MSG_NEW | MSG_UNREAD) : 0;
		m->flags.tmp_flags = (i % 10 == 0) ? MSG_MIME : 0;
		m->fromname = g_strdup_printf("Sender Number %d", i % 500);
		m->from = g_strdup_printf("Sender Number %d <sender%d@example.org>", i % 500, i % 500);
		m->to = g_strdup("me@example.org");
		// Integer division gives seven neighbours the same subject: records 7 to 13 are all topic
		// 1.
		m->subject = g_strdup_printf("Re: discussion about topic %d", i / 7);
		m->msgid = g_strdup_printf("<%d.bench@example.org>", i);
		v.push_back(m);
	}
	return v;
}

// Owns the records: they are made when the object is constructed and freed with it.
struct Records {
	std::vector<MsgInfo *> v = make_records(N_RECORDS);
	~Records()
	{
		for (MsgInfo *m : v)
			procmsg_msginfo_free(m);
	}
};

Records &records()
{
	// Built on the first call and shared by all three benchmarks, which call this before their
	// timed loops so that creation is not measured.
	static Records r;
	return r;
}

void BM_RowTexts(benchmark::State &state)
{
	// The preference is global and may be unset, as no settings are loaded here.
	if (!prefs_common.date_format)
		prefs_common.date_format = g_strdup("%y/%m/%d(%a) %H:%M");
	SummaryTextPrefs prefs = {TRUE, "me@example.org"};
	SummaryRowTexts texts;
	auto &v = records().v;
	for (auto _ : state) {
		// Adding up the sizes and handing over the sum gives the loop a result the compiler must
		// keep.
		size_t bytes = 0;
		for (MsgInfo *m : v) {
			summary_set_header(m, prefs, &texts);
			bytes += texts.subject.size() + texts.date.size();
		}
		benchmark::DoNotOptimize(bytes);
	}
	state.SetItemsProcessed(state.iterations() * (int64_t)v.size());
}
BENCHMARK(BM_RowTexts)->Unit(benchmark::kMillisecond);

void BM_RowLooks(benchmark::State &state)
{
	auto &v = records().v;
	for (auto _ : state) {
		int bold = 0;
		for (MsgInfo *m : v)
			bold += summary_row_look(m, FALSE, TRUE).bold;
		benchmark::DoNotOptimize(bold);
	}
	state.SetItemsProcessed(state.iterations() * (int64_t)v.size());
}
BENCHMARK(BM_RowLooks)->Unit(benchmark::kMillisecond);

void BM_Recount(benchmark::State &state)
{
	auto &v = records().v;
	for (auto _ : state) {
		// Starts from zero on each pass; otherwise the counts would pile up over the iterations.
		SummaryCounts c = {};
		for (MsgInfo *m : v)
			summary_counts_add_row(&c, m);
		benchmark::DoNotOptimize(c);
		// The text is made once per pass, not once per row.
		std::string s = summary_count_text(c, TRUE);
		benchmark::DoNotOptimize(s);
	}
	state.SetItemsProcessed(state.iterations() * (int64_t)v.size());
}
BENCHMARK(BM_Recount)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of using BENCHMARK_MAIN so that the locale is set before any benchmark runs.
int main(int argc, char **argv)
{
	// Dates are formatted in the locale's charset; users run UTF-8 ones.
	setlocale(LC_ALL, "C.UTF-8");
	// Removes the library's own options from argv.
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
