// expect-error: (4:3) Unterminated comment
begin
  WriteLn('x');
  { never closed
end.
