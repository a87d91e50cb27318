// Warnings and hints do not stop the program.
// expect-warning: (8:10) Return value of function 'NoResult' might be undefined
// expect-hint: (6:3) Variable 'Unused' is declared but never used
// expect-output: ran
var
  Unused: Integer;

function NoResult(x: Integer): Integer;
begin
  x := x + 1;
end;

begin
  WriteLn('ran');
end.
