// Every statement form of the language.
// expect-output: if: big
// expect-output: case: two three-five other A-Z
// expect-output: while: 5 4 3 2 1
// expect-output: repeat: 1 2 4 8 16
// expect-output: for: 1 2 3 | 3 2 1 | none
// expect-output: break/continue: 1 3 5 7
// expect-output: exit: 3
// expect-output: nested: 11 12 21 22
// expect-output: char loop: abcde
program Statements;

function FirstAbove(Limit: Integer): Integer;
var i: Integer;
begin
  Result := -1;
  for i := 1 to 100 do
    if i > Limit then
    begin
      Result := i;
      Exit;
    end;
end;

var
  i, j, n: Integer;
  s: string;
  c: Char;
begin
  n := 10;
  if n > 5 then WriteLn('if: big') else WriteLn('if: small');

  s := 'case:';
  for i := 2 to 6 do
    case i of
      1: s := s + ' one';
      2: s := s + ' two';
      3..5: if i = 3 then s := s + ' three-five';
    else
      s := s + ' other';
    end;
  case 'Q' of
    'a'..'z': s := s + ' a-z';
    'A'..'Z': s := s + ' A-Z';
  end;
  WriteLn(s);

  s := 'while:';
  n := 5;
  while n > 0 do
  begin
    s := s + ' ' + IntToStr(n);
    n := n - 1;
  end;
  WriteLn(s);

  s := 'repeat:';
  n := 1;
  repeat
    s := s + ' ' + IntToStr(n);
    n := n * 2;
  until n > 16;
  WriteLn(s);

  s := 'for:';
  for i := 1 to 3 do s := s + ' ' + IntToStr(i);
  s := s + ' |';
  for i := 3 downto 1 do s := s + ' ' + IntToStr(i);
  s := s + ' |';
  n := 0;
  for i := 5 to 4 do n := n + 1;
  if n = 0 then s := s + ' none';
  WriteLn(s);

  s := 'break/continue:';
  i := 0;
  while True do
  begin
    Inc(i);
    if i > 7 then Break;
    if i mod 2 = 0 then Continue;
    s := s + ' ' + IntToStr(i);
  end;
  WriteLn(s);

  WriteLn('exit: ', FirstAbove(2));

  s := 'nested:';
  for i := 1 to 2 do
    for j := 1 to 3 do
    begin
      if j = 3 then Break;
      s := s + ' ' + IntToStr(i * 10 + j);
    end;
  WriteLn(s);

  s := 'char loop: ';
  for c := 'a' to 'e' do s := s + c;
  WriteLn(s);
end.
