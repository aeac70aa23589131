// Whether the perception pass takes its shortcuts (the default): each
// being's centre read once per pass for the distances, and pairs out of
// sight range whose words and side effects could not change left alone.
// Off, it tests every pair in full; tests and benchmarks compare the two.
#pragma once

void UsePerceptionShortcuts(bool use);
