// Appending to a string that also appears on the right keeps Pascal's meaning.
// expect-output: ababab abab ab-a abcab
var s, t, u, w: string;
begin
  s := 'ab'; s := s + s + s;
  t := 'ab'; t := t + t;
  u := 'ab'; u := u + '-' + Copy(u, 1, 1);
  w := 'abc'; w := w + Copy(w, 1, 2);
  WriteLn(s, ' ', t, ' ', u, ' ', w);
end.
