// Writes ecma_regex_table.json: what JavaScript's RegExp gives for each case below, as run by this Node
// (the development backend's Node 20). The conformance test (ecma_regex_table_test.cpp) checks EcmaRegex
// against every row, and checks that this script still writes the file as it is.
//
//   node tests/shared/util/ecma_regex_table.mjs          rewrite the table next to this script
//   node tests/shared/util/ecma_regex_table.mjs --print  print it instead
//
// A case is [pattern, flags, subjects, note]. Flags are JavaScript's: g (every match, as matchAll),
// i, m, s, u. A pattern that JavaScript refuses gives one row with "syntaxError": true.
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const cases = [
  // Forms PCRE2 accepts and JavaScript refuses with the u flag; without it, some are literal text.
  ['a++', 'u', [], 'possessive quantifier'],
  ['a++', '', [], 'possessive quantifier'],
  ['(?>a)', 'u', [], 'atomic group'],
  ['(?>a)', '', [], 'atomic group'],
  ['(?i)a', 'u', [], 'inline flags'],
  ['(?i)a', '', [], 'inline flags'],
  ['(?i:a)', '', [], 'flag group'],
  ['\\Aa\\z', 'u', [], 'PCRE2 anchors'],
  ['\\Aa\\z', '', ['Aaz', 'a'], 'identity escapes without u'],
  ['x{', 'u', [], 'incomplete quantifier'],
  ['x{', '', ['x{'], 'a literal brace without u'],
  ['a]', 'u', [], 'lone bracket'],
  ['a]', '', ['a]'], 'a literal bracket without u'],
  ['\\-', 'u', [], 'escaped dash outside a class'],
  ['\\-', '', ['-'], 'identity escape without u'],
  ['a{,3}', 'u', [], 'quantifier without a minimum'],
  ['a{,3}', '', ['a{,3}', 'aaa'], 'literal text without u'],
  ['\\x4', 'u', [], 'short hex escape'],
  ['\\x4', '', ['x4', '\x04'], 'identity escape without u'],
  ['(?#c)a', 'u', [], 'comment group'],
  ['(?#c)a', '', [], 'comment group'],
  ['\\Qa.\\E', 'u', [], 'quoting'],
  ['\\Qa.\\E', '', ['Qa.E', 'QabE'], 'identity escapes without u'],
  ['\\h', 'u', [], 'horizontal space class'],
  ['\\h', '', ['h', ' '], 'identity escape without u'],
  // Forms JavaScript accepts.
  ['[^]', 'u', ['\n', 'a', '\u2028', ''], 'any character'],
  ['[^]', '', ['\n', '😀'], 'any code unit'],
  ['[]', '', ['a', ''], 'the empty class'],
  ['^[^]+$', 'u', ['line\r\nline'], ''],
  // \w, \d, \b, "." and \s on non-ASCII text.
  ['\\w', 'u', ['é', 'ж', '_', '٣'], 'ASCII word characters only'],
  ['\\w+', '', ['жук_7é'], ''],
  ['\\d', 'u', ['١', '٣', '५', '5'], 'ASCII digits only'],
  ['\\d+', '', ['١٢3'], ''],
  ['\\bword\\b', 'u', ['жword', 'éwordé', 'aword', 'word_'], 'ASCII word boundaries'],
  ['\\Bx', '', ['жx', 'ax'], ''],
  ['^.$', 'u', ['\u2028', '\u2029', '\n', '\r', '\u0085', '😀', 'é'], 'line terminators and one code point'],
  ['^.$', '', ['😀', '\u0085', 'é'], 'one code unit'],
  ['^..$', '', ['😀'], 'a surrogate pair is two units'],
  ['^.$', 'su', ['\n', '\u2028', '😀'], 'dotAll'],
  ['^.$', 's', ['\r'], 'dotAll'],
  ['\\s', 'u', ['\u00a0', '\ufeff', '\u3000', '\u2028', '\u2029', '\u1680', '\u202f', '\u205f', '\u2000', '\u200a', '\t', '\v', '\f'], 'ECMAScript white space'],
  ['\\s', 'u', ['\u200b', '\u180e', '\u0085', 'a'], 'not white space'],
  ['\\S+', '', ['a\u00a0b'], ''],
  ['[\\s\\d]+', 'u', [' 1\u00a02\u3000'], ''],
  ['[^\\s]+', 'u', ['ab\u00a0c'], ''],
  // \w and \b with u and i: U+017F and U+212A fold to ASCII letters.
  ['\\w', 'ui', ['ſ', 'K', 'é'], ''],
  ['\\w', 'i', ['ſ', 'K'], ''],
  ['\\W', 'ui', ['ſ', 'K', 'S', '-'], ''],
  ['\\W', 'i', ['ſ', 'K'], ''],
  ['[^\\W]', 'ui', ['S', 'ſ', '-'], ''],
  ['\\b', 'ui', ['ſ', '-K-'], ''],
  ['a\\B', 'ui', ['aſ', 'a-'], ''],
  // Case folding.
  ['k', 'i', ['K', 'k', '\u212a'], 'upper-case mapping without u'],
  ['k', 'ui', ['K', '\u212a'], 'simple case folding with u'],
  ['\u212a', 'i', ['k', 'K'], ''],
  ['s', 'i', ['ſ', 'S'], ''],
  ['s', 'ui', ['ſ'], ''],
  ['ß', 'i', ['ẞ', 'SS'], ''],
  ['ß', 'ui', ['ẞ'], ''],
  ['\u1f80', 'i', ['\u1f88'], 'upper case of two characters is not used'],
  ['\u1f80', 'ui', ['\u1f88'], ''],
  ['µ', 'i', ['Μ', 'μ'], ''],
  ['σ', 'i', ['Σ', 'ς'], ''],
  ['σ', 'ui', ['Σ', 'ς'], ''],
  ['i', 'i', ['İ', 'ı', 'I'], ''],
  ['i', 'ui', ['İ', 'ı'], ''],
  ['ǆ', 'i', ['ǅ', 'Ǆ'], 'title case'],
  ['Å', 'i', ['\u212b'], ''],
  ['Å', 'ui', ['\u212b'], ''],
  ['Ꭰ', 'i', ['ꭰ'], 'Cherokee'],
  ['Ꭰ', 'ui', ['ꭰ'], ''],
  ['ა', 'i', ['Ა'], 'Georgian'],
  ['𐐀', 'ui', ['𐐨'], 'outside the basic plane'],
  ['𐐀', 'i', ['𐐨'], 'code units have no case'],
  ['[a-z]+', 'i', ['HeLLo', 'K', 'ſ'], ''],
  ['[a-z]+', 'ui', ['K', 'ſ'], ''],
  ['[À-Æ]', 'i', ['å', '\u212b'], ''],
  ['[^a-z]', 'i', ['Q', '1'], ''],
  ['[^k]', 'i', ['\u212a', 'K'], ''],
  ['[\\p{Lu}]', 'ui', ['a', '1'], 'properties fold too'],
  ['\\p{Ll}', 'ui', ['Ж'], ''],
  ['Привет', 'i', ['пРИВЕТ'], ''],
  ['Привет', 'ui', ['ПРИВЕТ'], ''],
  ['(a)\\1', 'i', ['aA'], 'back-references fold'],
  ['(é)\\1', 'i', ['éÉ'], ''],
  ['(ж)\\1', 'ui', ['жЖ'], ''],
  // Lookbehind.
  ['(?<=\\$)\\d+', 'u', ['cost $42', '42'], ''],
  ['(?<!\\$)\\b\\d+', 'u', ['$42 17'], ''],
  ['(?<=(\\d)(\\d))x', '', ['12x'], ''],
  ['(?<=(\\w){3})x', 'u', ['abcx'], 'the leftmost iteration captures'],
  ['(?<=([ab])+?c)?', 'u', [], ''],
  ['(?<=a|bc)d', 'u', ['ad', 'bcd', 'cd'], ''],
  ['(?<![0-9])7', 'u', ['17', 'a7'], ''],
  ['(?<=^|,)\\w+', 'g', ['a,b,,c'], ''],
  ['(?<=a)*', '', [], 'a lookbehind is never quantified'],
  ['(?<=\\b.)', 'gu', ['2b-A Aж1'], 'assertions at the start of a lookbehind look further back'],
  ['(?<!\\B.)', 'gui', ['2b-A Aж1'], ''],
  ['(?<=(?<![a-z]).)', 'gu', ['2b-A Aж1'], ''],
  ['(?<=(?<=\\w).)x', 'g', ['abx'], ''],
  // Lookahead; quantified lookahead without u.
  ['\\d+(?=%)', 'u', ['50% of 70'], ''],
  ['\\d+(?!%)', 'u', ['50%'], ''],
  ['(?=(a))*a', '', ['a'], 'skipped: minimum 0'],
  ['(?=(a))+a', '', ['a'], 'tested once'],
  ['(?=a){2}a', '', ['a'], ''],
  ['(?=a)*', 'u', [], ''],
  // Named groups.
  ['(?<year>\\d{4})-(?<month>\\d{2})', 'u', ['on 2024-05-17'], ''],
  ['(?<year>\\d{4})-(?<month>\\d{2})', '', ['2024-05'], ''],
  ['(?<q>["\'])(?<text>.*?)\\k<q>', 'u', ['say "hi" or \'bye\''], ''],
  ['\\k<a>(?<a>b)', '', ['b'], 'a forward reference matches empty'],
  ['(?<$x>a)(?<_y>b)', 'u', ['ab'], ''],
  ['(?<имя>\\p{L}+)', 'u', ['Иван 7'], 'a Cyrillic group name'],
  ['(?<\\u0061b>.)', '', ['z'], 'an escaped name'],
  ['(?<\\u{62}>.)', 'u', ['z'], ''],
  ['(?<𝑥>.)', '', ['z'], 'a name outside the basic plane'],
  ['(?<a>.)(?<a>.)', 'u', [], 'duplicate name'],
  ['(?<1a>.)', '', [], 'bad name'],
  ['(?<a-b>.)', '', [], 'bad name'],
  ['(?<a\\u{1F600}>.)', '', [], 'bad name'],
  ['(?<a>x)\\k<b>', '', [], 'no such group'],
  ['(?<a>x)\\k', '', [], 'a group name is expected'],
  ['\\k<a>', '', ['k<a>'], 'without named groups \\k is a letter'],
  ['\\k', 'u', [], ''],
  ['(?<a>b)?\\k<a>c', 'u', ['c', 'bbc'], ''],
  // Global iteration (matchAll).
  ['a|', 'g', ['ab'], 'empty matches move on'],
  ['', 'gu', ['😀x'], 'one code point further with u'],
  ['', 'g', ['😀'], 'one code unit further without u'],
  ['\\d+', 'g', ['1 22 333', ''], ''],
  ['(\\w)(\\d)?', 'g', ['a1b c2'], ''],
  ['(?:)', 'g', ['ab'], ''],
  ['\\b', 'gu', ['ab cd'], ''],
  // Multi-line: "^" and "$" at every line terminator, between CR and LF too.
  ['^', 'gm', ['a\r\nb\u2028c\u2029d\ne'], ''],
  ['$', 'gm', ['a\r\nb\u2028c'], ''],
  ['^b$', 'm', ['a\nb\nc', 'a\u2028b'], ''],
  ['^b', 'u', ['a\nb'], 'not multi-line: the start only'],
  ['a$', 'u', ['a\n', 'a'], 'not multi-line: the end only'],
  ['^\\w+$', 'mg', ['ab\ncd\r\n'], ''],
  // Captures of loops: each iteration starts with the loop's groups cleared, and an empty iteration
  // beyond the minimum fails.
  ['(?:(a)|b)+', 'u', ['ab', 'ba'], ''],
  ['(?:(a)|(b))+', '', ['aab', 'abba'], ''],
  ['((a)|(b))*', 'u', ['ab'], ''],
  ['(a?)*', 'u', ['b', 'aa'], ''],
  ['(a?)?', 'u', ['b'], ''],
  ['(a?)+b', 'u', ['aab', 'b'], ''],
  ['(a*)*b', 'u', ['b', 'aab'], ''],
  ['(a*)+', 'u', ['b'], ''],
  ['(?:(x)|y|(z))*?q', 'u', ['xzyq'], ''],
  ['(?:(\\d)(\\d)?,)+', 'u', ['12,3,'], ''],
  ['((\\w)(?:(\\d)|-))+', 'u', ['a1b-'], ''],
  ['(?:a|())*', 'u', ['aa'], ''],
  ['(?:(a)|b){2}', 'u', ['ab', 'ba'], ''],
  ['(z)((a+)?(b+)?(c))*', 'u', ['zaacbbbcac'], 'the example of ECMA-262'],
  ['(?:a??)*', 'g', ['aK--'], 'an empty iteration fails, so the lazy body matches "a"'],
  ['(?:(?:Ж??)?)(ж*?){2}', 'g', ['ksЖs'], ''],
  ['(\\W(?:S*b??K*)+)\\b', 'gu', ['жSжжЖa\nЖb'], 'iterations beyond the minimum must not be empty'],
  ['(?:a??)+', 'u', ['a'], ''],
  ['(?:a??){2,}', 'u', ['a'], ''],
  ['(K|){1,}', 'gm', ['SЖAKЖAAſ'], ''],
  ['(?<n>(-*?.*)){1,}', 'gu', ['saЖſЖ'], ''],
  ['((\\2K))*', 'gui', ['1a kK aſЖ'], 'a back-reference to a group of an earlier iteration matches empty'],
  ['(?:(a)|b\\1)+', 'u', ['aba', 'abba'], ''],
  ['(a)|\\1b', 'u', ['b'], 'a back-reference to an unset group matches empty'],
  ['\\1(a)', 'u', ['a'], ''],
  ['(a\\1)', 'u', ['a'], ''],
  // Escapes of the lenient syntax (no u flag).
  ['\\c1', '', ['\\c1'], 'a backslash without a control letter'],
  ['[\\c1]', '', ['\x11'], 'digits are control letters in classes'],
  ['[\\c_]', '', ['\x1f'], ''],
  ['[\\c*]', '', ['\\', 'c', '*'], ''],
  ['\\cJ\\cj', '', ['\n\n'], ''],
  ['\\1', '', ['\x01', '1'], 'an octal escape when there is no group 1'],
  ['\\8\\9', '', ['89'], ''],
  ['\\18', '', ['\x018'], ''],
  ['(a)\\2', '', ['a\x02'], ''],
  ['(a)\\1', '', ['aa'], ''],
  ['\\00', '', ['\x00'], ''],
  ['\\011', '', ['\t'], ''],
  ['\\377', '', ['\xff'], ''],
  ['\\400', '', [' 0'], ''],
  ['[\\08]', '', ['\x00', '8'], ''],
  ['[\\1-\\3]', '', ['\x02'], ''],
  ['\\u{2}', '', ['uu'], 'without u, {2} repeats the u'],
  ['\\u{41}', 'u', ['A'], ''],
  ['\\u004', '', ['u004'], ''],
  ['\\p{L}', '', ['p{L}'], ''],
  ['\\P', '', ['P'], ''],
  ['\\a\\e\\_', '', ['ae_'], ''],
  ['[\\d-z]+', '', ['1-z'], 'a class escape in a range is a union without u'],
  ['[\\w-\\d]+', '', ['a-1'], ''],
  ['[--a]', '', ['A'], ''],
  ['{', '', ['{'], ''],
  ['}', '', ['}'], ''],
  ['a{a}', '', ['a{a}'], ''],
  ['a{1,2', '', ['a{1,2'], ''],
  ['{1}', '', [], 'a valid quantifier with nothing to repeat'],
  ['a{1}{2}', '', [], ''],
  ['x*{2}', '', [], ''],
  ['[\\B]', '', ['B'], ''],
  ['(?<a>.)[\\k]', '', [], ''],
  ['😀+', '', ['😀😀'], 'a quantifier repeats the last code unit'],
  ['[😀]', '', ['😀'], ''],
  ['^[😀]$', 'u', ['😀'], ''],
  ['\\ud83d\\ude00', 'u', ['😀'], 'a surrogate pair escape is one code point'],
  ['[\\ud83d\\ude00-\\ud83d\\ude4f]', 'u', ['😃'], ''],
  ['[\\ud83d\\ude00-\\ud83d\\ude4f]', '', [], 'range out of order without u'],
  ['\\u{1F600}', 'u', ['😀'], ''],
  ['\\u{0000041}', 'u', ['A'], ''],
  // The strict syntax of the u flag.
  ['\\1', 'u', [], ''],
  ['(a)\\2', 'u', [], ''],
  ['[\\1]', 'u', [], ''],
  ['\\00', 'u', [], ''],
  ['\\0', 'u', ['\x00'], ''],
  ['\\c1', 'u', [], ''],
  ['[\\c1]', 'u', [], ''],
  ['\\cA', 'u', ['\x01'], ''],
  ['\\u12', 'u', [], ''],
  ['\\u{110000}', 'u', [], ''],
  ['\\u{}', 'u', [], ''],
  ['\\a', 'u', [], ''],
  ['\\_', 'u', [], ''],
  ['[\\_]', 'u', [], ''],
  ['[\\-]', 'u', ['-'], ''],
  ['\\/\\^\\$\\.\\*\\+\\?\\(\\)\\[\\]\\{\\}\\|', 'u', ['/^$.*+?()[]{}|'], ''],
  ['[\\d-z]', 'u', [], ''],
  ['[a-\\d]', 'u', [], ''],
  ['[\\B]', 'u', [], ''],
  ['{', 'u', [], ''],
  ['}', 'u', [], ''],
  ['a{1,2', 'u', [], ''],
  ['\\p{L}+', 'u', ['Жук 7', 'é'], ''],
  ['\\p{Letter}', 'u', ['ж'], ''],
  ['\\p{gc=Lu}', 'u', ['Ж', 'ж'], ''],
  ['\\p{General_Category=Decimal_Number}+', 'u', ['١٢3'], ''],
  ['\\P{L}', 'u', ['ж1'], ''],
  ['[^\\p{L}\\d]', 'u', ['ж1-'], ''],
  ['\\p{Script=Greek}', 'u', ['aαb'], ''],
  ['\\p{sc=Cyrl}+', 'u', ['abc жук'], ''],
  ['\\p{scx=Latn}', 'u', ['ж z'], ''],
  ['\\p{Any}', 'u', ['\n'], ''],
  ['\\P{Any}', 'u', ['a'], ''],
  ['\\p{ASCII}+', 'u', ['aé'], ''],
  ['\\P{ASCII}', 'u', ['aé'], ''],
  ['\\p{Assigned}', 'u', ['\u0378a'], ''],
  ['\\p{Emoji_Presentation}', 'u', ['a😀'], ''],
  ['\\p{Lowercase}', 'u', ['Aa'], ''],
  ['\\p{White_Space}', 'u', ['a\u0085'], ''],
  ['\\p{LC}', 'u', ['ǅ'], ''],
  ['\\p{Foo}', 'u', [], ''],
  ['\\p{sc=greek}', 'u', [], ''],
  ['\\p{sc=GREEK}', 'u', [], ''],
  ['\\p{Script=Old_Italic}\\p{sc=SignWriting}?', 'u', ['𐌀'], ''],
  ['\\p{L&}', 'u', [], ''],
  ['\\p{lowercase}', 'u', [], ''],
  ['\\p{Letter=Yes}', 'u', [], ''],
  ['\\p', 'u', [], ''],
  ['\\p{L', 'u', [], ''],
  ['[\\p{L}-z]', 'u', [], ''],
  // Errors in both modes.
  ['(', '', [], ''],
  [')', '', [], ''],
  ['a)', 'u', [], ''],
  ['[', '', [], ''],
  ['[\\]', '', [], ''],
  ['[z-a]', '', [], ''],
  ['a{2,1}', 'u', [], ''],
  ['a**', '', [], ''],
  ['a|*', 'u', [], ''],
  ['^*', '', [], ''],
  ['$+', 'u', [], ''],
  ['\\b+', '', [], ''],
  ['\\', 'u', [], ''],
  ['(?P<a>x)', '', [], ''],
  ['(?', '', [], ''],
  ['(?a)', '', [], ''],
  ['(?<a', 'u', [], ''],
  ['a{1,2}?+', '', [], ''],
  // Quantifiers.
  ['a{2,3}', 'u', ['aaaa', 'a'], ''],
  ['a{2,3}?', 'u', ['aaaa'], ''],
  ['a{2,}', 'u', ['aaaaa'], ''],
  ['a{0}b', 'u', ['ab'], ''],
  ['(a){0}b', 'u', ['ab'], ''],
  ['a??b', 'u', ['ab'], ''],
  ['<.+?>', 'g', ['<a><b>'], ''],
  ['a{0,99999999999}', '', ['aaa'], 'a bound beyond any string'],
  ['x(?:a|ab)(?:c|bcd)(d*)', 'u', ['xabcd'], 'alternatives in order'],
  // Back-references.
  ['(\\w)\\1', 'gu', ['aabbc'], ''],
  ['(?<c>\\w)\\k<c>', 'u', ['xyyz'], ''],
  ['(a)?b\\1', '', ['b'], ''],
];

// The privacy pattern of card values: ECMAScript semantics, no flags (so no u flag).
const privacyPattern =
  '\\b(?:\\d{1,3}\\.){3}\\d{1,3}\\b|(?<![0-9A-Za-z:])(?:(?:[0-9a-fA-F]{1,4}:){7}[0-9a-fA-F]{1,4}|(?:[0-9a-fA-F]{1,4}:){0,6}[0-9a-fA-F]{0,4}::(?:[0-9a-fA-F]{1,4}:){0,6}[0-9a-fA-F]{1,4})(?![0-9A-Za-z:])|\\b7656119\\d{10}\\b|[^\\s@]+@[^\\s@]+\\.[^\\s@]+';
cases.push([privacyPattern, '', [
  '192.168.1.20', '999.999.999.999', '1.2.3', 'server 10.0.0.1:27015 up', 'адрес 10.0.0.1, порт 8080',
  'ж10.0.0.1', '1.2.3.4.5', '١٩٢.١٦٨.١.٢٠', '١92.168.1.20',
  '76561197960287930', 'é76561197960287930', 'игрок76561197960287930', 'id 76561197960287930 ok',
  '176561197960287930', '765611979602879301', '7656119796028793',
  'player@example.com', 'почта иван@пример.рф', 'a@b', 'mail: a@b.c d',
  'fe80::1', '2001:db8:0:0:0:0:2:1', '::1', 'addr 2001:db8::8a2e:370:7334.', '12:34:56', 'x:fe80::1',
  'plain text', 'Игроков: 3/20',
], 'the card privacy pattern']);
cases.push([privacyPattern, 'g', ['1.1.1.1 and 76561197960287930 and a@b.cd'], 'the card privacy pattern, all hits']);

// Card parse rules: the pattern built from marks, the helpers' patterns and hand-written rules (u flag).
cases.push(
  ['^Players: (-?\\d+(?:[.,]\\d+)?)/(-?\\d+(?:[.,]\\d+)?)\\. Map: (.*) \\(day 2\\.5\\)$', 'u',
    ['Players: 3/20. Map: forest (day 2.5)', 'Players: 7/20. Map: forest (day 2.5)', 'Players: 3/20. Map: forest (day 2.5)\r\n'], 'a built card pattern'],
  ['^Players: (.+?)/(-?\\d+(?:[.,]\\d+)?)\\. Map: (.*) \\(day 2\\.5\\)$', 'u', ['Players: 3/20. Map: forest (day 2.5)'], ''],
  ['^Игроков: (\\d+) из (\\d+), карта «(.*)»$', 'u', ['Игроков: 12 из 64, карта «de_dust2»'], 'a Russian answer'],
  ['[\\r\\n]+$', 'u', ['Players\r\n\r\n', 'a\nb', 'a'], 'the trailing line ends of an answer'],
  ['^-?\\d+(?:[.,]\\d+)?$', 'u', ['12,5', '-4', '1, 2, 3', '١٢'], 'guessing a number'],
  ['^[\\p{L}\\p{N}_]+$', 'u', ['игроки', 'a b', '𝐀b', 'x9', '٣_', 'a-b'], 'value names'],
  ['\\(\\?<?[=!]', 'u', ['a(?=b)', '(?<!a)', '(?<n>a)', '\\(?=x'], 'lookaround check'],
  ['\\\\[1-9]|\\\\k<', 'u', ['(a)\\1', '(?<n>a)\\k<n>', '\\0'], 'back-reference check'],
  ['[\\\\^$.|?*+()\\[\\]{}]', 'gu', ['a.b(c)[d]{e}|f?g*h+i^j$k\\l-m/n'], 'escaping for a pattern'],
  ['(?<name>\\w+) (\\d+) (x)|', 'u', [''], 'counting groups: the pattern and "|" on the empty text'],
  ['(?:a)(?:b)|', 'u', [''], ''],
  ['Online: (\\d+)\\s+Max: (\\d+)', 'u', ['Online: 5\u00a0 Max: 10'], ''],
  ['(\\S+)\\s+(\\d+(?:\\.\\d+)?)ms', 'u', ['ping eu-west 42.5ms'], ''],
);

// The log scrubber's patterns (no u flag; "i" where a rule ignores case), on English and Russian lines.
const valuePart = '("(?:[^"\\\\]|\\\\.)*"|\'(?:[^\'\\\\]|\\\\.)*\'|[^\\s,;&})\\]]+)';
const scrubber = [
  ['\\beyJ[A-Za-z0-9_-]{5,}\\.[A-Za-z0-9_-]{5,}(?:\\.[A-Za-z0-9_-]{5,})?', 'g', [
    'auth ok token=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.SflKxwRJSM end',
    'вход: токен eyJhbGciOi.eyJzdWIiOi выдан',
    'жeyJhbGciOi.eyJzdWIiOi', 'xeyJhbGciOi.eyJzdWIiOi', 'eyJabc.eyJzdWIiOi',
  ]],
  ['\\b(Bearer|Basic)\\s+[A-Za-z0-9._~+/=-]{8,}', 'g', [
    'Authorization: Bearer abcdefgh12345678', 'заголовок: Basic dXNlcjpwYXNz ок', 'bearer abcdefghijk', 'Bearer short',
  ]],
  ['\\b(?:sv[12]\\.|vsf1)[A-Za-z0-9+/=_.-]{8,}', 'g', [
    'sealed sv1.ABCDEFGH12 and vsf1abcdefgh', 'ключ sv2.abcdefgh/+=', 'xsv1.abcdefghij', 'сейфsv1.abcdefghij',
  ]],
  ['([?&](?:token|access_token|refresh_token|id_token|hm|sig|signature|ex|key|code|secret|password|auth|ticket)=)[^&\\s"\'<>]+', 'gi', [
    'GET /api/files?token=abc123&page=2&SIG=zz',
    'https://cdn/x.png?Access_Token=zzz&ex=1700000000&hm=ab12',
    'путь /v?code=секрет&страница=2', 'GET /a?page=2&tokens=1',
  ]],
  ['(["\']?\\b(?:set-)?cookie\\b["\']?\\s*[:=]\\s*)[^\\r\\n]+', 'gi', [
    'Set-Cookie: sid=abc; Path=/\r\nnext line', '{"cookie": "a=b"}', 'куки: Cookie=abc', 'cookies: none',
  ]],
  ['(["\']?\\b(?:password|passwd|pwd|pass|passphrase|secret|token|access_?token|refresh_?token|id_?token|api_?key|private_?key|dek|kek|vault_?key|recovery_?key|otp)\\b["\']?\\s*[:=]\\s*)' + valuePart, 'gi', [
    '{"password": "hunter\\"2", "user": "bob"}', 'token=‹токен› next', "login pass='секрет пароль' ok",
    'Пароль: api_key=ABCDEF; otp: 123456', '"refreshToken": "x"', 'passport: 12',
  ]],
  ['(["\']?\\b(?:content|body|text|caption|draft|plaintext|subject|query|prompt)\\b["\']?\\s*[:=]\\s*)' + valuePart, 'gi', [
    '{"content":"Привет, мир","id":1}', 'text=hello,world', '"Subject": "Re: \\"quoted\\""', 'контекст: body=(x)', 'textual: 1',
  ]],
  ['(?<![A-Za-z0-9+/_=-])(?:[A-Za-z0-9_-]{40,}={0,2}|[A-Za-z0-9+/]{40,}={1,2}|(?=[A-Za-z0-9/]{0,400}\\+)[A-Za-z0-9+/]{40,}={0,2})', 'g', [
    'sha1 da39a3ee5e6b4b0d3255bfef95601890afd80709 ok', 'хэш: da39a3ee5e6b4b0d3255bfef95601890afd8070',
    'data aGVsbG8gd29ybGQhIGhlbGxvIHdvcmxkIQ+/aGVsbG8gd29ybGQh== end',
    'фда39a3ee5e6b4b0d3255bfef95601890afd80709ab', 'x=da39a3ee5e6b4b0d3255bfef95601890afd80709',
  ]],
  ['[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)+', 'g', [
    'write to ivan.petrov@example.com now', 'почта: ivan@пример.рф', 'support@talemo.app, a+b@x.co.uk', 'Иван<ivan@mail.ru>',
  ]],
  ['([A-Za-z]:[\\\\/]+Users[\\\\/]+)[^\\\\/"\'<>|:*?\\r\\n]+', 'g', [
    'C:\\Users\\Иван Петров\\AppData\\x.log', 'D:/Users/bob/file', 'путь c:\\\\Users\\\\anna\\\\', 'C:\\Program Files\\x',
  ]],
  ['(/(?:Users|home)/)[^/\\s"\'<>:]+', 'g', [
    'open /home/иван/.config/talemo', 'at /Users/bob/Library/Logs', '/homes/x', 'файл /home/anna',
  ]],
];
for (const [pattern, flags, subjects] of scrubber) cases.push([pattern, flags, subjects, 'a log scrubber rule']);

// Patterns JavaScript accepts that EcmaRegex refuses with an error (see ecma_regex.md); the test checks
// that they are refused, not run with a different meaning.
const unsupported = [
  ['(?<=a+)b', 'u', 'a lookbehind of variable length'],
  ['(?<=\\d{1,3})x', '', 'a lookbehind of variable length'],
  ['(?<=a|b(?:c|de))x', 'u', 'a lookbehind of variable length'],
  ['a{65536}', 'u', 'a repeat count above 65535'],
  ['a{1,70000}', '', 'a repeat count above 65535'],
  ['('.repeat(201) + ')'.repeat(201), 'u', 'groups nested deeper than 200'],
  ['\\p{CWKCF}', 'u', 'a property PCRE2 does not have'],
];

function matchRecord(m) {
  const record = { index: m.index, groups: [...m].map((g) => (g === undefined ? null : g)) };
  if (m.groups) record.named = Object.fromEntries(Object.entries(m.groups).map(([k, v]) => [k, v === undefined ? null : v]));
  return record;
}

function rows() {
  const out = [];
  for (const [pattern, flags, subjects, note] of cases) {
    let re;
    try {
      re = new RegExp(pattern, flags);
    } catch (e) {
      out.push({ pattern, flags, syntaxError: true, message: e.message, ...(note ? { note } : {}) });
      continue;
    }
    for (const subject of subjects) {
      re.lastIndex = 0;
      const matches = flags.includes('g')
        ? [...subject.matchAll(re)].map(matchRecord)
        : [re.exec(subject)].filter((m) => m !== null).map(matchRecord);
      out.push({ pattern, flags, subject, matches, ...(note ? { note } : {}) });
    }
  }
  return out;
}

function unsupportedRows() {
  return unsupported.map(([pattern, flags, note]) => {
    new RegExp(pattern, flags);  // JavaScript accepts it: throws otherwise
    return { pattern, flags, note };
  });
}

// The case-equivalence classes of the i flag: characters a and b are equivalent when /a/i matches b
// (with u: /a/ui). Candidates come from the upper- and lower-case mappings, checked by RegExp itself.
function caseClasses(unicode) {
  const max = unicode ? 0x10ffff : 0xffff;
  const parent = new Map();
  const find = (x) => {
    while (parent.get(x) !== x) x = parent.get(x);
    return x;
  };
  const join = (a, b) => {
    for (const x of [a, b]) if (!parent.has(x)) parent.set(x, x);
    const ra = find(a);
    const rb = find(b);
    if (ra !== rb) parent.set(ra, rb);
  };
  for (let c = 0; c <= max; c++) {
    if (c >= 0xd800 && c <= 0xdfff) continue;
    const s = String.fromCodePoint(c);
    const hex = c.toString(16);
    const re = unicode ? new RegExp('^\\u{' + hex + '}$', 'ui') : new RegExp('^\\u' + hex.padStart(4, '0') + '$', 'i');
    for (const t of [s.toLowerCase(), s.toUpperCase()]) {
      const cps = [...t];
      if (cps.length !== 1) continue;
      const d = cps[0].codePointAt(0);
      if (d === c || (!unicode && d > 0xffff)) continue;
      if (re.test(String.fromCodePoint(d))) join(c, d);
    }
  }
  const groups = new Map();
  for (const c of parent.keys()) {
    const r = find(c);
    if (!groups.has(r)) groups.set(r, []);
    groups.get(r).push(c);
  }
  return [...groups.values()].map((g) => g.sort((a, b) => a - b)).sort((a, b) => a[0] - b[0]);
}

// JSON text with invisible and space-like characters escaped, so that the table reads unambiguously
// (and U+FEFF survives readers that drop byte-order marks).
function json(value) {
  return JSON.stringify(value).replace(/[\u0080-\u00a0\u00ad\u1680\u180e\u2000-\u200f\u2028-\u202f\u205f-\u206f\u3000\ufeff\ufff0-\uffff]/g,
    (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
}

function render() {
  const lines = [];
  lines.push('{');
  lines.push('  "generator": "tests/shared/util/ecma_regex_table.mjs",');
  lines.push('  "node": ' + JSON.stringify(process.versions.node.split('.')[0]) + ',');
  const list = (name, items, last) => {
    lines.push('  ' + JSON.stringify(name) + ': [');
    items.forEach((item, i) => lines.push('    ' + json(item) + (i + 1 < items.length ? ',' : '')));
    lines.push('  ]' + (last ? '' : ','));
  };
  list('cases', rows(), false);
  list('unsupported', unsupportedRows(), false);
  list('caseClassesUnicode', caseClasses(true), false);
  list('caseClassesLegacy', caseClasses(false), true);
  lines.push('}');
  return lines.join('\n') + '\n';
}

const text = render();
if (process.argv.includes('--print')) {
  process.stdout.write(text);
} else {
  writeFileSync(fileURLToPath(new URL('./ecma_regex_table.json', import.meta.url)), text);
}
