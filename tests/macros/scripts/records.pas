// Records, static arrays, enumerations and sets.
// expect-output: pt: 3,4 copy stays: 1,2
// expect-output: arr: 1 4 9 16 25 sum=55 len=5 low=1 high=5
// expect-output: grid: 0 1 2 | 10 11 12
// expect-output: people: Ann(31) Bob(26)
// expect-output: byval: 1 byvar: 99
// expect-output: enum: 2 green TRUE
// expect-output: in: TRUE FALSE TRUE TRUE
// expect-output: nested: x.y=7 name=Z
type
  TPoint = record
    X, Y: Integer;
  end;
  TPerson = record
    Name: string;
    Age: Integer;
  end;
  TColor = (Red, Green, Blue);
  TBox = record
    Pos: TPoint;
    Name: string;
  end;
  TPeople = array[1..2] of TPerson;
const
  N = 5;
var
  p, q: TPoint;
  a: array[1..N] of Integer;
  grid: array[0..1, 0..2] of Integer;
  people: TPeople;
  i, j, sum: Integer;
  s: string;
  col: TColor;
  box: TBox;

function B2S(v: Boolean): string;
begin
  if v then Result := 'TRUE' else Result := 'FALSE';
end;

procedure ByVal(r: TPoint);
begin
  r.X := 99;
end;

procedure ByVar(var r: TPoint);
begin
  r.X := 99;
end;

function MakePerson(const Name: string; Age: Integer): TPerson;
begin
  Result.Name := Name;
  Result.Age := Age;
end;

begin
  p.X := 1; p.Y := 2;
  q := p;
  q.X := 3; q.Y := 4;
  WriteLn('pt: ', q.X, ',', q.Y, ' copy stays: ', p.X, ',', p.Y);

  sum := 0;
  s := 'arr:';
  for i := 1 to N do a[i] := i * i;
  for i := Low(a) to High(a) do begin s := s + ' ' + IntToStr(a[i]); sum := sum + a[i]; end;
  WriteLn(s, ' sum=', sum, ' len=', Length(a), ' low=', Low(a), ' high=', High(a));

  for i := 0 to 1 do
    for j := 0 to 2 do grid[i, j] := i * 10 + j;
  WriteLn('grid: ', grid[0][0], ' ', grid[0, 1], ' ', grid[0, 2], ' | ', grid[1, 0], ' ', grid[1][1], ' ', grid[1, 2]);

  people[1] := MakePerson('Ann', 30);
  people[2] := MakePerson('Bob', 26);
  Inc(people[1].Age);
  WriteLn('people: ', people[1].Name, '(', people[1].Age, ') ', people[2].Name, '(', MakePerson('x', people[2].Age).Age, ')');

  p.X := 1;
  ByVal(p);
  s := IntToStr(p.X);
  ByVar(p);
  WriteLn('byval: ', s, ' byvar: ', p.X);

  col := Blue;
  if col > Green then s := 'green' else s := 'red';
  WriteLn('enum: ', Ord(col), ' ', s, ' ', B2S(Succ(Red) = Green));

  i := 5;
  WriteLn('in: ', B2S(i in [1, 3..6]), ' ', B2S('q' in ['a'..'f', 'x']), ' ', B2S(col in [Red, Blue]), ' ', B2S('-' in ['+', '-']));

  box.Pos.X := 7;
  box.Name := 'Z';
  WriteLn('nested: x.y=', box.Pos.X, ' name=', box.Name);
end.
