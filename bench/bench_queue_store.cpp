// The kept queue with a thousand links: the snapshot the UI thread makes after a change (the
// only part of saving on its path), and reading the file back at start; and reading a hostile
// file with a great many fields.
#include "queue/queue_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

std::vector<LinkItem> thousand_links() {
    std::vector<LinkItem> items;
    for (int i = 0; i < 1000; ++i) {
        LinkItem item;
        item.url = u"https://media.example/watch?v="_s + QString::number(i);
        item.status = i % 3 == 0 ? link_status::completed : link_status::pending;
        item.title = u"A title of ordinary length, number "_s + QString::number(i);
        item.thumbnail_path = u"/home/user/Orlume/Quillmere/preview_cache/"_s + QString::number(i) + u".png"_s;
        items.push_back(item);
    }
    return items;
}

void BM_snapshot_1000_links(benchmark::State& state) {
    const std::vector<LinkItem> items = thousand_links();
    for (auto _ : state) {
        benchmark::DoNotOptimize(queue_to_json(items));
    }
}
BENCHMARK(BM_snapshot_1000_links)->Unit(benchmark::kMillisecond);

void BM_load_1000_links(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"queue.json"_s);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(queue_to_json(thousand_links()));
    file.close();
    for (auto _ : state) {
        benchmark::DoNotOptimize(load_queue_file(path));
    }
}
BENCHMARK(BM_load_1000_links)->Unit(benchmark::kMillisecond);

// A hostile file: one link with 80,000 fields nobody reads (about a megabyte).
void BM_load_link_with_80000_fields(benchmark::State& state) {
    QByteArray fields;
    for (int i = 0; i < 80'000; ++i) {
        fields += "\"field" + QByteArray::number(i) + "\": 0, ";
    }
    QByteArray text = queue_to_json({thousand_links().front()});
    text.replace("{\n\t\t\t\"url\"", QByteArray("{" + fields + "\"url\""));
    if (text.size() < fields.size()) {
        state.SkipWithError("the fields did not go into the file");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(u"queue.json"_s);
    for (auto _ : state) {
        state.PauseTiming();
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
        file.close();
        state.ResumeTiming();
        benchmark::DoNotOptimize(load_queue_file(path));
    }
}
BENCHMARK(BM_load_link_with_80000_fields)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
