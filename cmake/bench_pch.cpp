// Carries the precompiled Google Benchmark and standard-library header that every benchmark
// program reuses.
