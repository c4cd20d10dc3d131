// Opening the article table of 100,000 articles for writing, as the article list opens it
// (shared, its production index with six tags), and what it would cost to count every key
// of that index there. The open finds a tag that lost all its entries from the roots it
// reads anyway; a count of every key reads every page of the index, here at its floor:
// the pages read raw, in tree order, nothing checked.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/common/app_state.h"
#include "app/data/table_factory.h"
#include "bench/app/app_bench_support.h"
#include "engine/file/coding.h"
#include "engine/index/index_tag.h"

namespace {

constexpr int kArticles = 100000;

// The folder of the 100,000 articles (the type-ahead benchmarks fill the same one).
std::string ArticleFolder() {
  static const std::string folder = [] {
    const std::string dir = kv_bench::UseTableDir("articles-100000").string();
    app::TComponentOwner owner;
    dbf::TDbfTable& table = app::MakeTable("Tfforaktar", "table1", owner);
    table.Open();
    if (table.RecordCount() != kArticles) {
      table.EmptyTable();
      for (int i = 0; i < kArticles; ++i) {
        std::string code = std::to_string(i);
        code.insert(0, 5 - code.size(), '0');
        table.Append();
        table.FieldByName("KOD")->SetAsString(code);
        table.FieldByName("NEV")->SetAsString(kv_bench::ArticleName(i));
        table.FieldByName("AFA")->SetAsString("27");
        table.Post();
      }
    }
    table.Close();
    return dir;
  }();
  kv_bench::UseTableDir("articles-100000");
  return folder;
}

void BM_OpenArticleTableForWriting(benchmark::State& state) {
  ArticleFolder();
  app::TComponentOwner owner;
  dbf::TDbfTable& table = app::MakeTable("Tfforaktar", "table1", owner);
  for (auto _ : state) {
    table.Open();
    table.Close();
  }
}
BENCHMARK(BM_OpenArticleTableForWriting)->Unit(benchmark::kMicrosecond);

// Every leaf entry of every tag of the .mdx, pages read one by one (pread) in tree order.
int64_t CountEveryKey(const std::string& mdx, int64_t& pages) {
  const int fd = ::open(mdx.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::vector<uint8_t> header(dbf::kMdxHeaderSize), page(dbf::kMdxPageSize);
  int64_t entries = 0;
  pages = 0;
  if (::pread(fd, header.data(), header.size(), 0) == ssize_t(header.size())) {
    const int tags = dbf::DecodeLE16(&header[28]);
    const int slot = header[26];
    for (int t = 0; t < tags; ++t) {
      const uint32_t tagHeader = dbf::DecodeLE32(&header[size_t(dbf::kTagTableOffset + slot * (t + 1))]);
      if (::pread(fd, page.data(), page.size(), off_t(tagHeader) * dbf::kPageUnit) != ssize_t(page.size())) break;
      const int entryLength = dbf::DecodeLE16(&page[18]);
      std::vector<uint32_t> stack{dbf::DecodeLE32(page.data())};
      while (!stack.empty()) {
        const uint32_t n = stack.back();
        stack.pop_back();
        if (::pread(fd, page.data(), page.size(), off_t(n) * dbf::kPageUnit) != ssize_t(page.size())) continue;
        ++pages;
        const int count = dbf::DecodeLE16(page.data());
        const uint8_t* entry = page.data() + dbf::kMdxPageHeaderSize;
        if (dbf::DecodeLE32(entry + size_t(count) * size_t(entryLength)) == 0) {
          entries += count;
          continue;
        }
        for (int i = count; i >= 0; --i) stack.push_back(dbf::DecodeLE32(entry + size_t(i) * size_t(entryLength)));
      }
    }
  }
  ::close(fd);
  return entries;
}

void BM_CountEveryKeyOfArticleIndex(benchmark::State& state) {
  const std::string mdx = ArticleFolder() + "/cikktorzs.mdx";
  int64_t entries = 0, pages = 0;
  for (auto _ : state) entries = CountEveryKey(mdx, pages);
  if (entries != 6 * int64_t(kArticles)) state.SkipWithError("the tags do not hold every article");
  state.SetLabel(std::to_string(entries) + " entries in " + std::to_string(pages) + " pages");
}
BENCHMARK(BM_CountEveryKeyOfArticleIndex)->Unit(benchmark::kMillisecond);

}  // namespace
