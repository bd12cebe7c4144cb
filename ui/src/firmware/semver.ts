import semver from 'semver';

const MAX_VERSION_LENGTH = 256;

/**
 * A version written exactly in its canonical form: MAJOR.MINOR.PATCH with an optional
 * pre-release part, no build metadata, no "v", no blanks, no leading zeros.
 */
export function isStrictSemver(text: string): boolean {
  if (typeof text !== 'string' || text.length === 0 || text.length > MAX_VERSION_LENGTH) return false;
  const parsed = semver.parse(text);
  return parsed !== null && parsed.version === text;
}

/** Precedence order of two strict versions (build metadata plays no part). */
export function isGreater(a: string, b: string): boolean {
  return semver.gt(a, b);
}
