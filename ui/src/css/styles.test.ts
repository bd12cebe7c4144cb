// @vitest-environment node
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

// The look is changed in one place: every colour is written in the palette, and each component's styles stay
// with that component.
const source = fileURLToPath(new URL('..', import.meta.url));
const palette = path.join(source, 'css', '_palette.scss');

function filesUnder(dir: string, suffix: string): string[] {
  return fs
    .readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile() && entry.name.endsWith(suffix))
    .map((entry) => path.join(entry.parentPath, entry.name));
}

const styleBlock = /<style([^>]*)>([\s\S]*?)<\/style>/g;
const colourLiteral = /#[0-9a-f]{3,8}\b|\b(?:rgba?|hsla?)\(/gi;

// Each style sheet of the interface with its text: the .scss files and the <style> blocks of the components.
function styleSheets(): { where: string; attributes: string; text: string }[] {
  const sheets = filesUnder(source, '.scss').map((file) => ({ where: file, attributes: '', text: read(file) }));
  for (const file of filesUnder(source, '.vue')) {
    for (const [, attributes, text] of read(file).matchAll(styleBlock)) sheets.push({ where: file, attributes, text });
  }
  return sheets;
}

function read(file: string): string {
  return fs.readFileSync(file, 'utf8');
}

function withoutComments(text: string): string {
  return text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[^:])\/\/.*$/gm, '$1');
}

describe('the style sheets', () => {
  it('write every colour in the palette and nowhere else', () => {
    const literals = styleSheets()
      .filter((sheet) => sheet.where !== palette)
      .flatMap((sheet) =>
        [...withoutComments(sheet.text).matchAll(colourLiteral)].map(
          (match) => `${path.relative(source, sheet.where)}: ${match[0]}`,
        ),
      );
    expect(literals).toEqual([]);
    expect(read(palette)).toMatch(colourLiteral);
  });

  it('of the components are scoped to them', () => {
    const unscoped = styleSheets()
      .filter((sheet) => sheet.where.endsWith('.vue') && !/\bscoped\b/.test(sheet.attributes))
      .map((sheet) => path.relative(source, sheet.where));
    expect(unscoped).toEqual([]);
  });
});
