// String built-ins.
// expect-output: 5 0 'ell' 'lo' '' 'Hello'
// expect-output: 3 0 1 4
// expect-output: Heo|Hexyllo|xyHello|Hellox
// expect-output: ABC-1 abc-1
// expect-output: [a b]|[a b  ]|[  a b]
// expect-output: 42 -17 255 7 -1
// expect-output: 3.5 0.25 100 -2
// expect-output: Name=Bob, Age=42, Ratio=0.50, [   7] [x    ] 100%
// expect-output: a-B-b|a-B-B|x-b-x|A-b-x|abc
// expect-output: 'O''Brien' ''
// expect-output: A 66 Z
// expect-output: 11 8 c 10 1
// expect-output: 2147483647 0 1 7
// expect-output: 007B FF
var
  s, t: string;
  i: Integer;
  c: Char;
begin
  s := 'Hello';
  WriteLn(Length(s), ' ', Length(''), ' ', QuotedStr(Copy(s, 2, 3)), ' ', QuotedStr(Copy(s, 4, 100)), ' ',
          QuotedStr(Copy(s, 9, 2)), ' ', QuotedStr(Copy(s, 0, 5)));
  WriteLn(Pos('l', s), ' ', Pos('z', s), ' ', Pos('He', s), ' ', Pos('lo', s));
  t := s; Delete(t, 3, 2);
  s := t;
  t := 'Hello'; Insert('xy', t, 3);
  s := s + '|' + t;
  t := 'Hello'; Insert('xy', t, 0);
  s := s + '|' + t;
  t := 'Hello'; Insert('x', t, 99);
  WriteLn(s, '|', t);
  WriteLn(UpperCase('abC-1'), ' ', LowerCase('ABc-1'));
  s := '  a b  ';
  WriteLn('[', Trim(s), ']|[', TrimLeft(s), ']|[', TrimRight(s), ']');
  WriteLn(StrToInt('42'), ' ', StrToInt(' -17'), ' ', StrToInt('$FF'), ' ', StrToIntDef('7', 0), ' ', StrToIntDef('x7', -1));
  WriteLn(FloatToStr(3.5), ' ', FloatToStr(1 / 4), ' ', FloatToStr(100), ' ', FloatToStr(-2.0));
  WriteLn(Format('Name=%s, Age=%d, Ratio=%.2f, [%4d] [%-5s] %d%%', ['Bob', 42, 0.5, 7, 'x', 100]));
  WriteLn(StringReplace('a-b-b', 'b', 'B', []), '|', StringReplace('a-b-b', 'b', 'B', [rfReplaceAll]), '|',
          StringReplace('A-b-a', 'a', 'x', [rfReplaceAll, rfIgnoreCase]), '|',
          StringReplace('A-b-a', 'a', 'x', [rfReplaceAll]), '|', StringReplace('abc', '', 'x', [rfReplaceAll]));
  WriteLn(QuotedStr('O''Brien'), ' ', QuotedStr(''));
  c := Chr(65);
  WriteLn(c, ' ', Ord('B'), ' ', Chr(Ord('A') + 25));
  i := 10; Inc(i); Dec(i, 3); c := 'a'; Inc(c, 2);
  WriteLn(i + 3, ' ', i, ' ', c, ' ', High(s) + 3, ' ', Low(s));
  WriteLn(High(Integer), ' ', Ord(Low(Char)), ' ', Ord(High(Boolean)), ' ', Length(s));
  WriteLn(IntToHex(123, 4), ' ', IntToHex(255, 1));
end.
