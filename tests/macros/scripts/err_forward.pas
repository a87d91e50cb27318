// expect-error: (2:11) Unsatisfied forward declaration: 'Later'
procedure Later(x: Integer); forward;
begin
  Later(1);
end.
