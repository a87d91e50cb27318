// Operators of every type, with Pascal precedence.
// expect-output: 17 3 70 3 1 -7 -2
// expect-output: 2.5 0.1 7.5 -1.5
// expect-output: TRUE FALSE TRUE TRUE FALSE
// expect-output: 4 14 10 -6 40 5
// expect-output: 1 0 1 1 0 1
// expect-output: 1 1 0 1
// expect-output: ab+cd! 1 0 1 1
// expect-output: [line1|line2] 13 10 9
// expect-output: H o 5
// expect-output: 14 20 -5
// expect-output: 3 true
var
  a, b: Integer;
  x, y: Real;
  p, q: Boolean;
  s: string;

function B2S(v: Boolean): string;
begin
  if v then Result := 'TRUE' else Result := 'FALSE';
end;

function B2I(v: Boolean): Integer;
begin
  if v then Result := 1 else Result := 0;
end;

begin
  a := 10; b := 7;
  WriteLn(a + b, ' ', a - b, ' ', a * b, ' ', 23 div b, ' ', a div b, ' ', -a + 3, ' ', (-15) mod 13);
  x := 5; y := 2;
  WriteLn(x / y, ' ', 1 / 10, ' ', x * 1.5, ' ', y - 3.5);
  p := True; q := False;
  WriteLn(B2S(p or q), ' ', B2S(p and q), ' ', B2S(p xor q), ' ', B2S(not q), ' ', B2S(not (p or q)));
  WriteLn(12 and 6, ' ', 12 or 6, ' ', 12 xor 6, ' ', not 5, ' ', 5 shl 3, ' ', 40 shr 3);
  WriteLn(B2I(a > b), ' ', B2I(a < b), ' ', B2I(a >= 10), ' ', B2I(a <> b), ' ', B2I(a = b), ' ', B2I(b <= 7));
  WriteLn(B2I(x > y), ' ', B2I(2.5 = x / y), ' ', B2I(1 > 1.5), ' ', B2I(a > x));
  s := 'ab' + '+' + 'cd' + '!';
  WriteLn(s, ' ', B2I('abc' < 'abd'), ' ', B2I('b' < 'abc'), ' ', B2I('abc' = 'ab' + 'c'), ' ', B2I('x' <> 'y'));
  s := 'line1'#13#10'line2';
  WriteLn('[', Copy(s, 1, 5), '|', Copy(s, 8, 5), '] ', Ord(s[6]), ' ', Ord(s[7]), ' ', Ord(#9));
  s := 'Hello';
  WriteLn(s[1], ' ', s[Length(s)], ' ', Length(s));
  // precedence: * before +, comparison last, unary minus binds to its factor
  WriteLn(2 + 3 * 4, ' ', (2 + 3) * 4, ' ', -2 * 3 + 1);
  a := 1;
  p := (a + 2 = 3) and not (a > 5);
  WriteLn(a + 2, ' ', LowerCase(BoolToStr(p, True)));
end.
