import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@/styles/index.css';
import { AppRoot } from './AppRoot';
import { reportFirstPaint } from './paintBeacon';
import { createQueryClient } from './queryClient';

if (__VANTOREL_PAINT_BEACON__) reportFirstPaint(__VANTOREL_PAINT_BEACON__);

const container = document.getElementById('root');
if (!container) throw new Error('the entry document has no #root element');

createRoot(container).render(
  <StrictMode>
    <AppRoot queryClient={createQueryClient()} />
  </StrictMode>,
);
