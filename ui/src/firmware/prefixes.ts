/**
 * File-name prefixes of the shipped firmware images, by software id.
 * Tried in this order (ascending id); no prefix begins another, so a name matches at most one row.
 */
export const firmwarePrefixes: ReadonlyArray<readonly [softwareId: number, prefix: string]> = [
  [1, 'QuelvaConnect-'],
  [2, 'MerrowConnect-'],
  [10, 'Tovrin-'],
  [11, 'Lusmere'],
  [12, 'Pell Harrow'],
  [13, 'Grenvik-'],
  [14, 'Ostrel-'],
  [15, 'Zephal-'],
  [16, 'Yselda-'],
  [17, 'Drommel-'],
  [18, 'Kestrin-'],
  [19, 'Faldane-'],
  [20, 'Gavrel-'],
  [21, 'Corvale-Mendo-'],
  [22, 'Corvale-Ristal-'],
  [23, 'Saltrin-'],
  [24, 'Ravold-'],
  [25, 'Nimbrel-'],
  [26, 'Quenmor-'],
  [27, 'Idra-'],
  [40, 'Thalwin-'],
  [10001, 'QuelvaPanel1-'],
  [10023, 'SaltrinPanel1-'],
];

/** The row whose prefix begins `name`, or undefined. */
export function matchPrefix(name: string): readonly [number, string] | undefined {
  return firmwarePrefixes.find(([, prefix]) => name.startsWith(prefix));
}
