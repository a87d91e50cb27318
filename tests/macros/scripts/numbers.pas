// Numeric built-ins and the remaining string helpers.
// expect-output: 5 2.5 3 -3 4 2 TRUE FALSE
// expect-output: 2 -2 3 4
// expect-output: 1.5 1.50E+03 0.001 [ff]
// expect-output: 0 -1 1 TRUE xxxx
// expect-output: ab   | 5 9 0
// expect-output: ab1
var s: string;

function B2S(v: Boolean): string;
begin
  if v then Result := 'TRUE' else Result := 'FALSE';
end;

begin
  WriteLn(Abs(-5), ' ', Abs(-2.5), ' ', Sqrt(9), ' ', Trunc(-3.7), ' ', Round(3.5), ' ', Round(2.5), ' ',
          B2S(Odd(7)), ' ', B2S(Odd(4)));
  WriteLn(Succ(1), ' ', Pred(-1), ' ', Ord(Succ('b')) - Ord('a') + 1, ' ', Length(IntToStr(1234)));
  WriteLn(StrToFloat('1.5'), ' ', Format('%.2e', [1500.0]), ' ', Format('%g', [0.001]), ' [',
          LowerCase(Format('%x', [255])), ']');
  WriteLn(CompareText('abc', 'ABC'), ' ', CompareStr('a', 'b'), ' ', CompareText('b', 'A'), ' ',
          B2S(SameText('Hello', 'hELLO')), ' ', StringOfChar('x', 4));
  s := 'ab';
  SetLength(s, 5);
  WriteLn(s, '| ', PosEx('b', 'abcabc', 3), ' ', Pos('c', 'abcabc') + PosEx('c', 'abcabc', 4), ' ', PosEx('z', 'abc', 1));
  Write('a');
  Write('b', 1);
  WriteLn;
end.
