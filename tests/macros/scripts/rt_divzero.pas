// A run-time error ends the run at its position; output before it stays.
// expect-output: before
// expect-runtime-error: (8:11) Division by zero (EDivByZero)
var x, z: Integer;
begin
  WriteLn('before');
  z := 0;
  x := 10 div z;
  WriteLn('after');
end.
