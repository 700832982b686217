import { describe, expect, it } from 'vitest';
import { decodePunycode, unicodeHost } from './idn';

describe('unicodeHost', () => {
  it.each([
    ['xn--r8jz45g.jp', '例え.jp'],
    ['www.xn--bcher-kva.de', 'www.bücher.de'],
    ['xn--mnchen-3ya.de', 'münchen.de'],
    ['XN--MNCHEN-3YA.de', 'MüNCHEN.de'],
    ['shop.xn--fiqs8s', 'shop.中国'],
    ['xn--egbpdaj6bu4bxfgehfvwxn.example', 'ليهمابتكلموشعربي؟.example'],
    // Basic letters before the delimiter keep their case.
    ['xn--3B-ww4c5e180e575a65lsy2b.jp', '3年B組金八先生.jp'],
    // Outside the first plane.
    ['xn--ls8h.la', '💩.la'],
    ['example.com', 'example.com'],
    ['127.0.0.1', '127.0.0.1'],
    ['', ''],
    // What does not decode is shown as it came.
    ['xn--99999999999.com', 'xn--99999999999.com'],
    ['xn--.com', 'xn--.com'],
    ['xn--a-1.com', 'xn--a-1.com'],
    ['xn--ab_c.com', 'xn--ab_c.com'],
  ])('%s reads %s', (host, shown) => {
    expect(unicodeHost(host)).toBe(shown);
  });

  it.each([
    ['dn32g', String.fromCodePoint(0x10ffff)],
    // One past the last plane, and a lone surrogate: no text holds them.
    ['en32g', null],
    ['ib9b', null],
  ])('decodes %s to %j', (encoded, decoded) => {
    expect(decodePunycode(encoded)).toBe(decoded);
  });
});
