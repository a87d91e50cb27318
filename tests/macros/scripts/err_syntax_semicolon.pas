// A syntax error stops the compile at its position.
// expect-error: (6:3) ';' expected but 'i' found
var i: Integer;
begin
  i := 1
  i := 2;
end.
