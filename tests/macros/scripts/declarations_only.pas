// A program may be just declarations; nothing runs and nothing is printed.
type
  TPair = record
    A, B: string;
  end;

procedure Unused(var P: TPair);
begin
  P.A := P.B;
end;
