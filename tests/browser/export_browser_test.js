#!/usr/bin/env node
// The exported web page of the example manual in a real browser: Debian's
// chromium, headless, driven through puppeteer-core (nothing downloaded: the
// browser is the one on PATH), axe-core for the accessibility rules.
//
// Usage: node export_browser_test.js BINARY MANUAL_DIR
'use strict';

const { after, before, test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const puppeteer = require('puppeteer-core');

const [BINARY, MANUAL] = process.argv.slice(2);
// The schemes' colours as the VGA shows them: plain, bright and accent lines on blue.
const SCREEN_COLOURS = {
  plain: 'rgb(170, 170, 170)',
  bright: 'rgb(255, 255, 255)',
  accent: 'rgb(85, 255, 255)',
  background: 'rgb(0, 0, 170)',
};
const BOX_GLYPHS = /[│║┌┐└┘├┤┬┴┼╔╗╚╝╠╣╦╩╬]/;

let scratch;
let htmlPath;
let browser;
let page;

function whichChromium() {
  for (const dir of (process.env.PATH || '').split(':')) {
    const candidate = path.join(dir, 'chromium');
    if (dir.startsWith('/') && fs.existsSync(candidate)) return candidate;
  }
  throw new Error('chromium is not on PATH (tools/setup test installs it)');
}

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvix-browser-'));
  htmlPath = path.join(scratch, 'manual.html');
  execFileSync(BINARY, ['--export', 'html', '--output', htmlPath, MANUAL], { stdio: 'inherit' });
  const args = [
    '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
  ];
  // The sandbox needs user namespaces that root does not get.
  if (process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: whichChromium(),
    headless: true,
    args,
    userDataDir: path.join(scratch, 'profile'),
  });
  page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 400 });
  await page.goto('file://' + htmlPath, { waitUntil: 'load' });
});

after(async () => {
  if (browser) await browser.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

test('every chapter and page anchor brings its element to the top of the window', async () => {
  const ids = await page.$$eval('section[id], [id^="page-"]', (elements) => elements.map((e) => e.id));
  assert.ok(ids.filter((id) => id.startsWith('page-')).length > 10, 'the example manual has page anchors');
  for (const id of ids) {
    const where = await page.evaluate((target) => {
      window.scrollTo(0, 0);
      location.hash = '#' + target;
      const element = document.getElementById(target);
      const rect = element.getBoundingClientRect();
      const atTop = document.elementFromPoint(rect.left + 1, 1);
      return {
        top: rect.top,
        onTop: atTop !== null && (atTop === element || element.contains(atTop)),
        scrolledToEnd: Math.abs(window.scrollY - (document.documentElement.scrollHeight - window.innerHeight)) < 1,
        inView: rect.top >= 0 && rect.top < window.innerHeight,
      };
    }, id);
    // Near the document's end the window cannot scroll that far: the
    // element is then in view with the document scrolled to its end.
    const reached = (Math.abs(where.top) < 1 && where.onTop) || (where.scrolledToEnd && where.inView);
    assert.ok(reached, `#${id}: ${JSON.stringify(where)}`);
  }
});

test('a click on a label of the index brings its page to the top, and the link looks as its line', async () => {
  // The index of the last chapter: "Line codes ..... 6-1".
  const link = await page.$('main > section:last-of-type a[href="#page-6-1"]');
  assert.ok(link, 'the index links page 6-1');
  const look = await link.evaluate((a) => {
    const style = getComputedStyle(a);
    const line = getComputedStyle(a.parentElement);
    return { color: style.color, line: line.color, underline: style.textDecorationLine };
  });
  assert.deepEqual(look, { color: SCREEN_COLOURS.plain, line: SCREEN_COLOURS.plain, underline: 'underline' });
  await page.evaluate(() => window.scrollTo(0, 0));
  await link.click();
  await page.waitForFunction(() => location.hash === '#page-6-1');
  const where = await page.evaluate(() => {
    const rect = document.getElementById('page-6-1').getBoundingClientRect();
    return { top: rect.top, label: document.getElementById('page-6-1').parentElement.parentElement.id };
  });
  assert.ok(Math.abs(where.top) < 1, JSON.stringify(where));
  assert.equal(where.label, 'F', 'page 6-1 is in chapter F');
});

test('plain, bright and accent lines have the screen colours', async () => {
  const colours = await page.evaluate(() => {
    const pick = (selector) => {
      const element = [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() !== '');
      const style = getComputedStyle(element);
      return { color: style.color, background: style.backgroundColor };
    };
    return {
      plain: pick('.text > div:not([class])'),
      bright: pick('.text > div.bright'),
      accent: pick('.text > div.accent'),
    };
  });
  for (const kind of ['plain', 'bright', 'accent']) {
    assert.deepEqual(colours[kind], { color: SCREEN_COLOURS[kind], background: SCREEN_COLOURS.background }, kind);
  }
});

test('a line is exactly 80 characters wide, and one of 76 stays on one row', async () => {
  const measured = await page.evaluate(() => {
    const block = document.querySelector('.text');
    const probe = document.createElement('span');
    probe.textContent = '0'.repeat(80);
    probe.style.whiteSpace = 'pre';
    block.appendChild(probe);
    const eighty = probe.getBoundingClientRect().width;
    probe.remove();
    const line = block.querySelector('div');
    const long = document.createElement('div');
    long.textContent = 'x'.repeat(76);
    block.appendChild(long);
    const longHeight = long.getBoundingClientRect().height;
    long.remove();
    return { eighty, line: line.getBoundingClientRect().width, row: parseFloat(getComputedStyle(line).fontSize),
             longHeight };
  });
  assert.ok(Math.abs(measured.line - measured.eighty) < 0.5, JSON.stringify(measured));
  assert.ok(Math.abs(measured.longHeight - measured.row) < 0.5, JSON.stringify(measured));
});

test('the rows of a box table join: one line high each, no gap, the glyphs covering the row', async () => {
  const rows = await page.evaluate((pattern) => {
    const glyphs = new RegExp(pattern);
    return [...document.querySelectorAll('.text > div')]
      .filter((e) => glyphs.test(e.textContent))
      .map((e) => {
        const range = document.createRange();
        range.selectNodeContents(e);
        const box = e.getBoundingClientRect();
        const glyph = range.getBoundingClientRect();
        return {
          text: e.textContent,
          top: box.top + window.scrollY,
          bottom: box.bottom + window.scrollY,
          glyphTop: glyph.top + window.scrollY,
          glyphBottom: glyph.bottom + window.scrollY,
          row: parseFloat(getComputedStyle(e).fontSize),
          next: e.nextElementSibling !== null && glyphs.test(e.nextElementSibling.textContent),
        };
      });
  }, BOX_GLYPHS.source);
  assert.ok(rows.length >= 5, 'the example manual has a box table');
  for (let i = 0; i < rows.length; ++i) {
    const row = rows[i];
    assert.ok(Math.abs(row.bottom - row.top - row.row) < 0.01, `one line high: ${row.text}`);
    assert.ok(row.glyphTop <= row.top + 0.01 && row.glyphBottom >= row.bottom - 0.01, `covers its row: ${row.text}`);
    if (row.next) assert.ok(Math.abs(rows[i + 1].top - row.bottom) < 0.01, `joins the next: ${row.text}`);
  }
});

test('printing gives the front sheet, then one sheet per manual page, each ending with its label', async () => {
  const expected = await page.evaluate(() => {
    const sheets = [];
    for (const section of document.querySelectorAll('main > section')) {
      const lines = [...section.querySelectorAll('.text > div')];
      let open = false;
      for (const line of lines) {
        if (line.classList.contains('end')) {
          sheets.push(line.textContent.replace(/^═+/, ''));
          open = false;
        } else {
          open = true;
        }
      }
      // Lines after the last page end, or a chapter of no line (its heading alone).
      if (open || lines.length === 0) sheets.push(null);
    }
    return sheets;
  });
  const pdfPath = path.join(scratch, 'printed.pdf');
  await page.emulateMediaType('print');
  await page.pdf({ path: pdfPath, format: 'A4' });
  await page.emulateMediaType(null);
  const text = execFileSync('pdftotext', ['-layout', pdfPath, '-'], { encoding: 'utf8' });
  const sheets = text.split('\f').filter((sheet, i, all) => i < all.length - 1 || sheet.trim() !== '');
  assert.equal(sheets.length, 1 + expected.length, 'the front sheet and one sheet per manual page');
  assert.match(sheets[0], /Tarvix User Manual/);
  expected.forEach((label, i) => {
    if (label === null || label === '') return;
    const lastLine = sheets[1 + i].trimEnd().split('\n').pop();
    assert.ok(lastLine.trimEnd().endsWith(label), `sheet ${i + 2} ends with page ${label}: ${lastLine}`);
  });
});

test('axe-core finds no WCAG 2.1 A or AA violation', async () => {
  await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
  const result = await page.evaluate(async () =>
    // eslint-disable-next-line no-undef
    axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] } }));
  const violations = result.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.length} elements)`);
  assert.deepEqual(violations, []);
  assert.ok(result.passes.length > 0, 'the rules ran');
});
