// Opening a settings file with very many sections: the reader against reading and
// decoding the same bytes alone, which every reader has to do first.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include "inifile.h"

namespace {

// A file of `sections` sections of one entry each (80,000 of them make about 1 MB),
// with the program's own section at the end, where a linear search looks last.
QString MakeFile(const QTemporaryDir& dir, int sections) {
  const QString path = dir.filePath(QStringLiteral("k7QR-%1.ini").arg(sections));
  if (QFile::exists(path)) return path;
  QByteArray bytes;
  for (int i = 0; i < sections; ++i)
    bytes += "[Sec" + QByteArray::number(i) + "]\nk=" + QByteArray::number(i) + "\n";
  bytes += "[System]\nIP=10.0.0.1\nwidth=700\n";
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) std::abort();
  return path;
}

const QTemporaryDir& Folder() {
  static const QTemporaryDir dir;
  return dir;
}

void BM_OpenIniFile(benchmark::State& state) {
  const QString path = MakeFile(Folder(), int(state.range(0)));
  for (auto _ : state) {
    const k7::TMemIniFile ini(path);
    benchmark::DoNotOptimize(ini.ReadInteger(QStringLiteral("System"), QStringLiteral("width"), 0));
  }
  state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(BM_OpenIniFile)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

// The floor: the same bytes read and decoded, nothing parsed.
void BM_ReadAndDecodeOnly(benchmark::State& state) {
  const QString path = MakeFile(Folder(), int(state.range(0)));
  for (auto _ : state) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) std::abort();
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder.decode(file.readAll());
    benchmark::DoNotOptimize(text.size());
  }
  state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(BM_ReadAndDecodeOnly)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
