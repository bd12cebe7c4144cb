// Sanitizer reports of the program under test. A build with AddressSanitizer, UndefinedBehaviorSanitizer or
// ThreadSanitizer writes each report to a file under the folder given here, so a test can require that
// there is none; an ordinary build writes nothing there.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// Races ThreadSanitizer reports inside the uninstrumented toolkit libraries (see the file).
const tsanSuppressions = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../tsan.supp');

// The environment that sends every report into `dir`; the first report ends the program with exit code 86.
// Leaks are not looked for here: the program ends through _Exit without tearing anything down, on purpose, so
// LeakSanitizer's check at exit would never run (the unit tests look for leaks).
export function sanitizerEnv(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const halt = 'halt_on_error=1:exitcode=86';
  return {
    ASAN_OPTIONS: `log_path=${path.join(dir, 'asan')}:${halt}:detect_leaks=0:abort_on_error=0`,
    UBSAN_OPTIONS: `log_path=${path.join(dir, 'ubsan')}:${halt}:print_stacktrace=1`,
    // No reports of mutex misuse: the toolkit's own locks are half seen (see tsan.supp).
    TSAN_OPTIONS: `log_path=${path.join(dir, 'tsan')}:${halt}:second_deadlock_stack=1:report_mutex_bugs=0:suppressions=${tsanSuppressions}`,
  };
}

// The reports written so far, each as {file, text}.
export function sanitizerReports(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir).map((name) => ({ file: name, text: fs.readFileSync(path.join(dir, name), 'utf8') }));
}
