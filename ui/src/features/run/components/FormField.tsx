import type { ParamField } from '@/lib/catalog';

export interface FormFieldProps {
  field: ParamField;
  value: string;
  onChange: (value: string) => void;
}

export function FormField({ field, value, onChange }: FormFieldProps) {
  return (
    <label className="field">
      <span>{field.label}</span>
      {field.control === 'textarea' ? (
        <textarea rows={6} placeholder={field.placeholder} value={value} onChange={(event) => onChange(event.target.value)} />
      ) : field.control === 'select' ? (
        <select value={value} onChange={(event) => onChange(event.target.value)}>
          {/* Without it the browser shows the first option as chosen while nothing is. */}
          {value === '' ? <option value="">请选择</option> : null}
          {(field.options ?? []).map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      ) : (
        <input type="text" placeholder={field.placeholder} value={value} onChange={(event) => onChange(event.target.value)} />
      )}
    </label>
  );
}
