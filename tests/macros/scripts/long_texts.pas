// Texts longer than the compiler folds: a declared constant still folds, an
// expression is computed when it runs, with the same results.
// expect-output: 5000 10000 -=
// expect-output: 6000 5999 x
const
  Sep = StringOfChar('-', 5000);
var
  s: string;
begin
  s := Sep + StringOfChar('=', 5000);
  WriteLn(Length(Sep), ' ', Length(s), ' ', Copy(s, 5000, 2));
  s := StringOfChar('x', 3000) + StringOfChar('x', 3000);
  WriteLn(Length(s), ' ', Length(Copy(s, 2, 6000)), ' ', s[6000]);
end.
